// SPDX-License-Identifier: MIT
#include "kit/picture/png/png_filter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit::picture {
namespace {

// The Paeth predictor in the form the compiler turns into vector code.
inline std::uint8_t Paeth(int a, int b, int c) {
  // With p = a + b - c, these are p's distances to a, b and c worked out without p: p - a is b -
  // c, and p - b is a - c. For a = 10, b = 20, c = 15 they are 5, 5 and 0, so c is returned. The
  // <= tests settle ties in PNG's order: a, then b, then c.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int ab = pa <= pb ? a : b;
  const int abMin = pa <= pb ? pa : pb;
  return std::uint8_t(abMin <= pc ? ab : c);
}

// A filtered byte's magnitude as a signed value.
inline unsigned Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Writes one filter's bytes.
void FilterWith(PngFilter filter, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                std::uint8_t* out) {
  // Filtered bytes start one past the filter number, so o[i] belongs to cur[i].
  std::uint8_t* o = out + 1;
  switch (filter) {
    case PngFilter::None:
      out[0] = 0;
      std::memcpy(o, cur, n);
      break;
    case PngFilter::Sub:
      out[0] = 1;
      // The first pixel has no left neighbour, which counts as zero, so its bytes go out
      // unchanged. The i < n test covers rows shorter than a pixel.
      for (std::size_t i = 0; i < 3 && i < n; ++i) o[i] = cur[i];
      // Differences wrap modulo 256, as a decoder's additions do: 5 - 250 is stored as 11.
      for (std::size_t i = 3; i < n; ++i) o[i] = std::uint8_t(cur[i] - cur[i - 3]);
      break;
    case PngFilter::Up:
      out[0] = 2;
      for (std::size_t i = 0; i < n; ++i) o[i] = std::uint8_t(cur[i] - prev[i]);
      break;
    case PngFilter::Average:
      out[0] = 3;
      for (std::size_t i = 0; i < 3 && i < n; ++i) o[i] = std::uint8_t(cur[i] - (prev[i] >> 1));
      // The sum is an int, so its ninth bit survives the shift: 255 and 255 average to 255.
      for (std::size_t i = 3; i < n; ++i) o[i] = std::uint8_t(cur[i] - ((cur[i - 3] + prev[i]) >> 1));
      break;
    case PngFilter::Paeth:
    case PngFilter::Adaptive:
      out[0] = 4;
      // With a and c zero, Paeth's predictor is always b, so the first pixel is filtered as in Up.
      for (std::size_t i = 0; i < 3 && i < n; ++i) o[i] = std::uint8_t(cur[i] - prev[i]);
      for (std::size_t i = 3; i < n; ++i) o[i] = std::uint8_t(cur[i] - Paeth(cur[i - 3], prev[i], prev[i - 3]));
      break;
  }
}

// The five filters' sums over bytes [from, to), byte by byte.
void AddSums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from, std::size_t to,
             std::uint64_t sums[5]) {
  // The i >= 3 test below lets one loop serve both the row's head, where a and c are zero, and the
  // tail left by the vector code.
  for (std::size_t i = from; i < to; ++i) {
    const int x = cur[i], b = prev[i];
    const int a = i >= 3 ? cur[i - 3] : 0, c = i >= 3 ? prev[i - 3] : 0;
    sums[0] += Magnitude(std::uint8_t(x));
    // The cut to a byte comes before the magnitude, so the sum counts what FilterWith would store:
    // 2 - 250 becomes 8, not 248.
    sums[1] += Magnitude(std::uint8_t(x - a));
    sums[2] += Magnitude(std::uint8_t(x - b));
    sums[3] += Magnitude(std::uint8_t(x - ((a + b) >> 1)));
    sums[4] += Magnitude(std::uint8_t(x - Paeth(a, b, c)));
  }
}

#if defined(__SSE2__)
// |v| of signed bytes, as unsigned bytes: -128 gives 128.
inline __m128i Magnitudes(__m128i v) { return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)); }
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Paeth's prediction for 8 bytes widened to 16 bits.
inline __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
  // Bytes widened to 16 bits give differences within -510 to 510, so nothing here overflows.
  const __m128i pa = Abs16(_mm_sub_epi16(b, c)), pb = Abs16(_mm_sub_epi16(a, c));
  const __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  // Used only in lanes where a has lost. Where a lost to c alone, pb >= pa > pc, so this picks c,
  // just as the scalar Paeth does.
  const __m128i notB = _mm_cmpgt_epi16(pb, pc);
  const __m128i bc = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
  return _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
}

// The sums over bytes [3, 3 + 16k) for the largest k that fits; returns 3 + 16k.
std::size_t AddSumsVector(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint64_t sums[5]) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  __m128i s[5] = {zero, zero, zero, zero, zero};
  // Starting at 3 keeps the loads at i - 3 inside the row. Rows under 19 bytes take no step and
  // are left whole to AddSums.
  std::size_t i = 3;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i - 3));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - 3));
    // (a + b) >> 1: the rounded-up mean less the carry it rounded.
    const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    // Predictions are 0 to 255, so the saturating pack changes none, and low half before high half
    // restores the byte order.
    const __m128i paeth = _mm_packus_epi16(
        Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero)),
        Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero)));
    // Against zero, the SAD instruction adds up eight bytes into each 64-bit half, so the totals
    // cannot overflow as byte counters would.
    s[0] = _mm_add_epi64(s[0], _mm_sad_epu8(Magnitudes(x), zero));
    s[1] = _mm_add_epi64(s[1], _mm_sad_epu8(Magnitudes(_mm_sub_epi8(x, a)), zero));
    s[2] = _mm_add_epi64(s[2], _mm_sad_epu8(Magnitudes(_mm_sub_epi8(x, b)), zero));
    s[3] = _mm_add_epi64(s[3], _mm_sad_epu8(Magnitudes(_mm_sub_epi8(x, average)), zero));
    s[4] = _mm_add_epi64(s[4], _mm_sad_epu8(Magnitudes(_mm_sub_epi8(x, paeth)), zero));
  }
  // Added to, not assigned: the caller's sums already hold the first pixel.
  for (int f = 0; f < 5; ++f) {
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), s[f]);
    sums[f] += halves[0] + halves[1];
  }
  return i;
}
#endif

}  // namespace

// Needs n readable bytes at prev even for the first row. The filters read cur and prev behind the
// byte being written, so out must not overlap them.
void FilterRow(PngFilter filter, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  if (filter != PngFilter::Adaptive) {
    FilterWith(filter, cur, prev, n, out);
    return;
  }
  std::uint64_t sums[5] = {};
  const std::size_t head = n < 3 ? n : 3;
  AddSums(cur, prev, 0, head, sums);
  std::size_t done = head;
#if defined(__SSE2__)
  // Takes up after the first pixel. The scalar call below finishes the last 0 to 15 bytes, or
  // everything past the head without SSE2.
  if (n > 3) done = AddSumsVector(cur, prev, n, sums);
#endif
  AddSums(cur, prev, done, n, sums);
  static constexpr PngFilter kChoices[] = {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average,
                                           PngFilter::Paeth};
  // Strictly smaller keeps the earlier of a tie: sums of 90, 40, 55, 40 and 60 choose index 1,
  // Sub.
  int best = 0;
  for (int f = 1; f < 5; ++f)
    if (sums[f] < sums[best]) best = f;
  FilterWith(kChoices[best], cur, prev, n, out);
}

}  // namespace kit::picture
