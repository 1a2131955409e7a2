// SPDX-License-Identifier: MIT
// Strips deflated whole by libdeflate, joined into one stream. libdeflate
// cannot be told to leave its last block open, so each strip but the last is
// walked to its final block, whose BFINAL bit is cleared; the bits after the
// final block's end-of-block code are zeroed and an empty stored block brings
// the strip to a byte boundary, so the next strip's first block follows it as
// in one stream. The walk reads every code of every block but makes none of
// the data (no output, no window): a third of the time an inflate takes.
#include "kit/picture/png/png_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kit::picture {
namespace {

// A decoding table entry: the bits a code takes with its extra bits (low
// byte), what it is (3 bits from bit 8), and from bit 16 a link's start of its
// second-level table or a code length code's symbol. 0: no code.
enum : std::uint32_t { kLiteral = 1 << 8, kLength = 2 << 8, kEnd = 3 << 8, kLink = 4 << 8, kKind = 7 << 8 };
constexpr int kMaxCodeBits = 15;

// Each byte with its bits in the other order: deflate sends a code's first
// bit lowest.
constexpr struct Reversed {
  std::uint8_t bytes[256] = {};
  constexpr Reversed() {
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 8; ++b) bytes[v] = std::uint8_t(bytes[v] | ((v >> b) & 1) << (7 - b));
  }
  constexpr std::uint8_t operator[](unsigned v) const { return bytes[v]; }
} kReversed;

// Code lengths into a table read `primary` bits at a time, a second level of
// 15 - primary bits for the longer codes. `info[s]`: symbol s's kind and its
// extra bits. False when the lengths over-subscribe the code.
bool BuildTable(const std::uint8_t* lengths, int count, int primary, const std::uint32_t* info, std::uint32_t* table,
                std::size_t tableSize) {
  int perLength[kMaxCodeBits + 1] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  int left = 1;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - perLength[len];
    if (left < 0) return false;
  }
  unsigned next[kMaxCodeBits + 2] = {};
  for (int len = 1; len <= kMaxCodeBits; ++len) next[len + 1] = (next[len] + unsigned(perLength[len])) << 1;
  const std::size_t primarySize = std::size_t(1) << primary;
  const int secondary = kMaxCodeBits - primary;
  std::fill(table, table + primarySize, 0u);
  std::size_t used = primarySize;
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const unsigned code = next[len]++;
    const unsigned reversed = (unsigned(kReversed[code & 0xFF]) << 8 | kReversed[code >> 8]) >> (16 - len);
    const std::uint32_t entry = info[s] + std::uint32_t(len);  // info holds the extra bits in its low bits
    if (len <= primary) {
      for (std::size_t i = reversed; i < primarySize; i += std::size_t(1) << len) table[i] = entry;
      continue;
    }
    std::uint32_t& link = table[reversed & (primarySize - 1)];
    if (link == 0) {
      if (used + (std::size_t(1) << secondary) > tableSize) return false;
      link = kLink | std::uint32_t(used) << 16;
      std::fill(table + used, table + used + (std::size_t(1) << secondary), 0u);
      used += std::size_t(1) << secondary;
    }
    std::uint32_t* second = table + (link >> 16);
    const int rest = len - primary;
    for (std::size_t i = reversed >> primary; i < (std::size_t(1) << secondary); i += std::size_t(1) << rest)
      second[i] = entry;
  }
  return true;
}

// The symbols' kinds and extra bits.
struct SymbolInfo {
  std::uint32_t litlen[288], distance[32], lengths[19];
  SymbolInfo() {
    for (int s = 0; s < 288; ++s) {
      if (s < 256) litlen[s] = kLiteral;
      else if (s == 256) litlen[s] = kEnd;
      else if (s < 265 || s == 285) litlen[s] = kLength;
      else if (s < 285) litlen[s] = kLength | std::uint32_t((s - 261) / 4);
      else litlen[s] = 0;  // 286, 287: never valid
    }
    for (int s = 0; s < 32; ++s) distance[s] = s < 4 ? kLiteral : s < 30 ? kLiteral | std::uint32_t(s / 2 - 1) : 0;
    for (int s = 0; s < 19; ++s) lengths[s] = kLiteral | std::uint32_t(s) << 16;  // the symbol, for the header's reader
  }
};
const SymbolInfo kInfo;

// Bits with no code read as 0; symbols that may never appear (litlen 286 and
// 287, distances 30 and 31) have an info of 0, so their entries hold only a
// length, no kind, and are refused as well.
constexpr int kLitlenBits = 10, kDistanceBits = 8, kLengthBits = 7;
constexpr std::size_t kLitlenSize = (1 << kLitlenBits) + 288 * (1 << (kMaxCodeBits - kLitlenBits));
constexpr std::size_t kDistanceSize = (1 << kDistanceBits) + 32 * (1 << (kMaxCodeBits - kDistanceBits));

// Reads bits from the low end of each byte on; past the end it reads zeros
// and counts them, so that a walk that runs off is found out.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), at_(data), end_(data + size) {}

  // At least 56 bits in hand.
  void Refill() {
    if (end_ - at_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at_, 8);
      bits_ |= word << count_;  // little-endian machines only, as PNG's x86 and ARM hosts are
      at_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (at_ < end_) bits_ |= std::uint64_t(*at_++) << count_;
      else ++overrun_;
      count_ += 8;
    }
  }
  std::uint64_t Peek() const { return bits_; }
  void Drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  // Takes n (<= 32) bits, refilling as needed.
  std::uint32_t Take(int n) {
    if (count_ < n) Refill();
    const std::uint32_t v = std::uint32_t(bits_ & ((std::uint64_t(1) << n) - 1));
    Drop(n);
    return v;
  }
  // The bit the next read takes, from the first byte's low bit.
  std::size_t Position() const { return std::size_t(at_ - data_) * 8 + overrun_ * 8 - std::size_t(count_); }
  // Starts again at byte `offset`.
  void Seek(std::size_t offset) {
    at_ = data_ + std::min(offset, std::size_t(end_ - data_));
    overrun_ = offset > std::size_t(end_ - data_) ? offset - std::size_t(end_ - data_) : 0;
    bits_ = 0;
    count_ = 0;
  }
  bool Overrun() const { return overrun_ > 8; }

 private:
  const std::uint8_t* data_;
  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  std::size_t overrun_ = 0;
};

// The fixed code's tables, built once.
struct FixedTables {
  std::uint32_t litlen[kLitlenSize], distance[kDistanceSize];
  FixedTables() {
    std::uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildTable(lengths, 288, kLitlenBits, kInfo.litlen, litlen, kLitlenSize);
    std::uint8_t distances[32];
    std::fill(distances, distances + 32, std::uint8_t(5));
    BuildTable(distances, 32, kDistanceBits, kInfo.distance, distance, kDistanceSize);
  }
};

// Reads a dynamic block's header into its two tables.
bool ReadDynamicHeader(BitReader& in, std::uint32_t* litlen, std::uint32_t* distance) {
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int litlens = int(in.Take(5)) + 257, distances = int(in.Take(5)) + 1, codeLengths = int(in.Take(4)) + 4;
  if (litlens > 286 || distances > 30) return false;
  std::uint8_t lengthsOfLengths[19] = {};
  for (int i = 0; i < codeLengths; ++i) lengthsOfLengths[kOrder[i]] = std::uint8_t(in.Take(3));
  std::uint32_t lengthTable[1 << kLengthBits];
  if (!BuildTable(lengthsOfLengths, 19, kLengthBits, kInfo.lengths, lengthTable, 1 << kLengthBits)) return false;
  const int total = litlens + distances;
  std::uint8_t lengths[286 + 30] = {};
  for (int i = 0; i < total;) {
    in.Refill();
    const std::uint32_t entry = lengthTable[in.Peek() & ((1 << kLengthBits) - 1)];
    if ((entry & kKind) == 0) return false;
    in.Drop(int(entry & 0xFF));
    const int symbol = int(entry >> 16);
    if (symbol < 16) {
      lengths[i++] = std::uint8_t(symbol);
      continue;
    }
    std::uint8_t value = 0;
    int repeat;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + int(in.Take(2));
    } else if (symbol == 17) {
      repeat = 3 + int(in.Take(3));
    } else {
      repeat = 11 + int(in.Take(7));
    }
    if (repeat > total - i) return false;
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code: the block could never end
  return BuildTable(lengths, litlens, kLitlenBits, kInfo.litlen, litlen, kLitlenSize) &&
         BuildTable(lengths + litlens, distances, kDistanceBits, kInfo.distance, distance, kDistanceSize);
}

}  // namespace

struct FinalBlockFinder::Tables {
  std::uint32_t litlen[kLitlenSize], distance[kDistanceSize];
};

FinalBlockFinder::FinalBlockFinder() = default;
FinalBlockFinder::~FinalBlockFinder() = default;

bool FinalBlockFinder::Find(const std::uint8_t* data, std::size_t size, FinalBlock* found) {
  static const FixedTables fixed;
  if (!tables_) tables_.reset(new (std::nothrow) Tables);
  if (!tables_) return false;
  std::uint32_t* litlenTable = tables_->litlen;
  std::uint32_t* distanceTable = tables_->distance;
  BitReader in(data, size);
  for (;;) {
    const std::size_t header = in.Position();
    const std::uint32_t head = in.Take(3);
    const bool final = head & 1;
    const std::uint32_t* litlen;
    const std::uint32_t* distance;
    switch (head >> 1) {
      case 0: {  // stored: from the next byte boundary, LEN, its complement and LEN bytes
        std::size_t at = (in.Position() + 7) / 8;
        if (at + 4 > size) return false;
        const unsigned length = data[at] | unsigned(data[at + 1]) << 8;
        if ((length ^ 0xFFFFu) != (data[at + 2] | unsigned(data[at + 3]) << 8)) return false;
        at += 4 + length;
        if (at > size) return false;
        if (final) {
          *found = {header, at * 8};
          return at == size;
        }
        in.Seek(at);
        continue;
      }
      case 1:
        litlen = fixed.litlen;
        distance = fixed.distance;
        break;
      case 2:
        if (!ReadDynamicHeader(in, litlenTable, distanceTable)) return false;
        litlen = litlenTable;
        distance = distanceTable;
        break;
      default:
        return false;
    }
    // Every code of the block to its end: at most 48 bits a round, a
    // length's code and extra bits and then its distance's.
    for (;;) {
      in.Refill();
      if (in.Overrun()) return false;
      std::uint64_t bits = in.Peek();
      std::uint32_t entry = litlen[bits & ((1u << kLitlenBits) - 1)];
      if ((entry & kKind) == kLink) entry = litlen[(entry >> 16) + ((bits >> kLitlenBits) & ((1u << (kMaxCodeBits - kLitlenBits)) - 1))];
      const std::uint32_t kind = entry & kKind;
      if (kind == 0) return false;
      in.Drop(int(entry & 0xFF));
      if (kind == kLiteral) continue;
      if (kind == kEnd) break;
      bits = in.Peek();
      entry = distance[bits & ((1u << kDistanceBits) - 1)];
      if ((entry & kKind) == kLink)
        entry = distance[(entry >> 16) + ((bits >> kDistanceBits) & ((1u << (kMaxCodeBits - kDistanceBits)) - 1))];
      if ((entry & kKind) == 0) return false;
      in.Drop(int(entry & 0xFF));
    }
    if (final) {
      *found = {header, in.Position()};
      return (found->end + 7) / 8 == size;
    }
    if (in.Overrun()) return false;
  }
}

void Unfinish(const FinalBlock& final, RawBuffer<std::uint8_t>* stream, std::size_t start) {
  std::uint8_t* data = stream->data() + start;
  data[final.header >> 3] &= std::uint8_t(~(1u << (final.header & 7)));
  const unsigned used = unsigned(final.end & 7);  // bits of the last byte the data takes; 0: all
  if (used) data[(final.end >> 3)] &= std::uint8_t((1u << used) - 1);
  // An empty stored block: its 3 header bits (not final, stored) in the last
  // byte's spare bits if they hold them, else in one more zero byte; then, on
  // the byte boundary, its length 0 and the length's complement.
  static constexpr std::uint8_t kEmptyStored[5] = {0, 0, 0, 0xFF, 0xFF};
  const unsigned spare = used ? 8 - used : 0;
  if (spare >= 3) stream->Append(kEmptyStored + 1, 4);
  else stream->Append(kEmptyStored, 5);
}

StripDeflater::~StripDeflater() {
  for (libdeflate_compressor* compressor : compressors_) libdeflate_free_compressor(compressor);
}

std::size_t StripDeflater::Bound(std::size_t size) { return libdeflate_deflate_compress_bound(nullptr, size) + 5; }

libdeflate_compressor* StripDeflater::Compressor(int level) {
  if (!compressors_[level]) compressors_[level] = libdeflate_alloc_compressor(level);
  return compressors_[level];
}

bool StripDeflater::Deflate(const std::uint8_t* data, std::size_t size, bool last, RawBuffer<std::uint8_t>* out) {
  const std::size_t start = out->size(), room = Bound(size) - 5;
  out->Reserve(start + Bound(size));
  libdeflate_compressor* compressor = Compressor(level_);
  if (!compressor) return false;
  std::size_t used = libdeflate_deflate_compress(compressor, data, size, out->data() + start, room);
  if (used == 0) return false;
  // Rows that deflate this well (text on a flat ground, drawings, black) gain
  // most from a deeper search and cost it least: its time follows the
  // output's size, which is small.
  const int deeper = used * 64 < size ? 9 : used * 16 < size ? 7 : 0;
  if (followContent_ && deeper > level_) {
    libdeflate_compressor* deep = Compressor(deeper);
    if (!deep) return false;
    scratch_.Reserve(room);
    const std::size_t again = libdeflate_deflate_compress(deep, data, size, scratch_.data(), used);
    if (again > 0 && again < used) {
      std::memcpy(out->data() + start, scratch_.data(), again);
      used = again;
    }
  }
  out->Resize(start + used);
  if (last) return true;
  FinalBlock final;
  if (!finder_.Find(out->data() + start, used, &final)) return false;
  Unfinish(final, out, start);
  return true;
}

}  // namespace kit::picture
