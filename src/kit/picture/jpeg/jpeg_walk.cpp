// SPDX-License-Identifier: MIT
#include "kit/picture/jpeg/jpeg_walk.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kit::picture {
namespace {

constexpr int kLookup = JpegHuffman::kLookupBits;
constexpr std::uint32_t kRunEnd = 1u << 16, kRunValid = 1u << 17;
// Bytes of the file a walker reads at a time.
constexpr std::size_t kWindowBytes = std::size_t(64) << 10;
// Bytes a walker keeps ahead of a block's start: more than the longest
// block's codes (64 of at most 31 bits) and the 8 bytes a lookup loads.
constexpr std::size_t kAheadBytes = 512;
// The chunks of a round, whatever the file's size.
constexpr int kMostChunks = 64;
// Codes no table has that a chunk's walk keeps while it notes its first blocks.
constexpr std::size_t kMostBad = 4096;

// A place in the entropy-coded data as walkers compare and order them: the
// file offset past the byte (with its stuffing), the byte, the bit.
std::uint64_t KeyOf(std::uint64_t next, std::uint8_t byte, int bit) {
  return next << 11 | std::uint64_t(byte) << 3 | std::uint64_t(bit);
}
// A key's place alone, without its byte.
std::uint64_t PlaceOf(std::uint64_t key) { return (key >> 11) << 3 | (key & 7); }
JpegRowStart StartOf(std::uint64_t key, const std::int32_t* dc) {
  JpegRowStart start;
  start.next = key >> 11;
  start.byte = std::uint8_t(key >> 3);
  start.bit = std::uint8_t(key & 7);
  std::copy(dc, dc + 4, start.dc.begin());
  return start;
}

// An MCU's start as a chunk saw it: where, and the DC predictors.
struct McuState {
  std::uint64_t key;
  std::int32_t dc[4];
};
// A block's start among a chunk's first ones, for its predecessor to fall
// into step with: where, the block's index in its MCU, the chunk's own MCU
// count and predictors there.
struct BlockState {
  std::uint64_t key;
  std::int64_t mcu;
  int block;
  std::int32_t dc[4];
};

// One walk over the entropy-coded data from a place in it, a window of the
// file at a time with the stuffed bytes taken out, keeping no coefficient:
// only the place, the block's index in its MCU and the DC predictors.
class Walker {
 public:
  Walker(const JpegScan& scan, const JpegReadAt& read) : scan_(scan), read_(read) {
    buffer_.resize(2 * kWindowBytes + 2 * kAheadBytes);
  }

  // From the first byte at or after `at` that does not follow a 0xFF (a
  // guess: the codes there may be anything), block 0, predictors 0.
  void BeginAt(std::uint64_t at) {
    std::uint8_t look[64];
    if (at > scan_.entropyAt) {
      const std::ptrdiff_t n = read_(at - 1, look, sizeof look);
      for (std::ptrdiff_t i = 1; i < n && look[i - 1] == 0xFF; ++i) ++at;
    }
    fileStart_ = fileAt_ = at;
    Fill();
  }
  // From a known place (a round's end), with its predictors.
  void BeginAt(const JpegRowStart& start) {
    fileStart_ = start.next - 1;
    fileAt_ = start.next;
    buffer_[0] = start.byte;
    filled_ = 1;
    pos_ = start.bit;
    std::copy(start.dc.begin(), start.dc.end(), dc_);
    Fill();
  }

  // Whether the walk may go on: the next block's bytes are at hand, and it
  // starts no later than the data's end.
  bool Ready() {
    if ((pos_ >> 3) < refillAt_) return true;
    return Refill();
  }
  // Walks the next block.
  void Block() {
    const int c = scan_.blockComponent[std::size_t(block_)];
    WalkBlock(scan_.dcTables[std::size_t(scan_.dc[std::size_t(c)])],
              scan_.acTables[std::size_t(scan_.ac[std::size_t(c)])], dc_[c]);
    if (++block_ == scan_.blocksPerMcu) {
      block_ = 0;
      ++mcu_;
    }
  }
  // The place of the next block.
  std::uint64_t Key() {
    const std::uint64_t byte = base_ + (pos_ >> 3);
    while (extraAt_ < extras_.size() && extras_[extraAt_].first <= byte) extraSum_ += extras_[extraAt_++].second;
    return KeyOf(fileStart_ + byte + 1 + extraSum_, buffer_[std::size_t(pos_ >> 3)], int(pos_ & 7));
  }
  // The place (PlaceOf) of the walk's `bit`-th bit, one at or past the last Key's.
  std::uint64_t PlaceAt(std::uint64_t bit) const {
    const std::uint64_t byte = bit >> 3;
    std::uint64_t sum = extraSum_;
    for (std::size_t e = extraAt_; e < extras_.size() && extras_[e].first <= byte; ++e) sum += extras_[e].second;
    return (fileStart_ + byte + 1 + sum) << 3 | (bit & 7);
  }

  int block() const { return block_; }
  std::int64_t mcu() const { return mcu_; }
  const std::int32_t* dc() const { return dc_; }
  bool ended() const { return ended_; }
  bool endsWell() const { return endMarker_ == 0xD9; }
  std::uint64_t dataEnd() const { return dataEndFile_; }
  // Where codes no table has were met (PlaceOf), in order: every one while
  // `noting` (the chunk's first blocks), the first after.
  const std::vector<std::uint64_t>& bad() const { return bad_; }
  void set_noting(bool noting) { noting_ = noting; }
  // More were met while noting than are kept: none of the walk is to be told.
  bool tooManyBad() const { return tooManyBad_; }

 private:
  static std::uint64_t Peek(const std::uint8_t* data, std::uint64_t pos) {
    std::uint64_t w;
    std::memcpy(&w, data + (pos >> 3), 8);
    return __builtin_bswap64(w) << (pos & 7);
  }
  // A code longer than the lookup's, or none: its symbol, and its length in `length`.
  int Slow(const JpegHuffman& table, std::uint64_t w, unsigned& length, std::uint64_t pos) {
    for (int l = kLookup + 1; l <= 16; ++l) {
      const std::int32_t code = std::int32_t(w >> (64 - l));
      if (code <= table.maxCode[std::size_t(l)]) {
        length = unsigned(l);
        return table.values[std::size_t(table.valueAt[std::size_t(l)] + code) & 255];
      }
    }
    // While the first blocks are noted (where the walk may fall into step
    // with a predecessor's) every one, then only the first: the walk's places
    // past it are not told.
    if (noting_ || !badSince_) {
      if (bad_.size() < kMostBad)
        bad_.push_back(PlaceAt(base_ * 8 + pos));
      else
        tooManyBad_ = true;
      badSince_ = !noting_;
    }
    length = 16;
    return 0;
  }

  void WalkBlock(const JpegHuffman& dcTable, const JpegHuffman& acTable, std::int32_t& dc) {
    const std::uint8_t* data = buffer_.data();
    std::uint64_t pos = pos_;
    std::uint64_t w = Peek(data, pos);
    int avail = 64 - int(pos & 7);
    unsigned length = dcTable.lookupBits[w >> (64 - kLookup)], size;
    if (length)
      size = dcTable.lookupStep[w >> (64 - kLookup)];
    else
      size = unsigned(Slow(dcTable, w, length, pos)) & 15;
    w <<= length;
    if (size) {
      std::int32_t v = std::int32_t(w >> (64 - size));
      if (v < (1 << (size - 1))) v -= (1 << size) - 1;
      dc = std::int32_t(std::uint32_t(dc) + std::uint32_t(v));
      w <<= size;
    }
    pos += length + size;
    avail -= int(length + size);
    for (unsigned k = 1;;) {
      if (avail < 32) {
        w = Peek(data, pos);
        avail = 64 - int(pos & 7);
      }
      const std::size_t index = std::size_t(w >> (64 - kLookup));
      const std::uint32_t run = acTable.run[index];
      if (run & kRunValid) [[likely]] {
        const unsigned step = (run >> 8) & 255;
        if (k + step < 64) [[likely]] {
          const unsigned bits = run & 63;
          w <<= bits;
          pos += bits;
          avail -= int(bits);
          k += step;
          if (run & kRunEnd) break;
          continue;
        }
        const unsigned bits = acTable.lookupBits[index];
        w <<= bits;
        pos += bits;
        avail -= int(bits);
        k += acTable.lookupStep[index];
        if (k >= 64) break;
        continue;
      }
      unsigned codeLength;
      const int symbol = Slow(acTable, w, codeLength, pos);
      const unsigned r = unsigned(symbol) >> 4, s = unsigned(symbol) & 15, bits = codeLength + s;
      w <<= bits;
      pos += bits;
      avail -= int(bits);
      if (s)
        k += r + 1;
      else if (r == 15)
        k += 16;
      else
        break;
      if (k >= 64) break;
    }
    pos_ = pos;
  }

  // Slides the bytes ahead to the buffer's start and reads on; false once
  // the walk is past the data's end.
  bool Refill() {
    // Past the data's last byte every block comes here.
    if (ended_) return base_ * 8 + pos_ <= dataEndBit_;
    // The stuffed bytes passed are done with.
    if (extraAt_ > 4096) {
      extras_.erase(extras_.begin(), extras_.begin() + std::ptrdiff_t(extraAt_));
      extraAt_ = 0;
    }
    const std::size_t keep = std::size_t(pos_ >> 3);
    std::memmove(buffer_.data(), buffer_.data() + keep, filled_ - keep);
    filled_ -= keep;
    base_ += keep;
    pos_ -= std::uint64_t(keep) * 8;
    Fill();
    return Ready();
  }

  // Reads and unstuffs until a window's worth is at hand or the data ends.
  void Fill() {
    std::uint8_t window[kWindowBytes];
    std::uint8_t* out = buffer_.data();
    while (!ended_ && filled_ < kWindowBytes) {
      const std::ptrdiff_t n = read_(fileAt_, window, sizeof window);
      const bool last = n < std::ptrdiff_t(sizeof window);
      const std::size_t count = n > 0 ? std::size_t(n) : 0;
      std::size_t i = 0;
      while (i < count) {
        const auto* ff = static_cast<const std::uint8_t*>(std::memchr(window + i, 0xFF, count - i));
        const std::size_t plain = (ff ? std::size_t(ff - window) : count) - i;
        std::memcpy(out + filled_, window + i, plain);
        filled_ += plain;
        i += plain;
        if (!ff) break;
        // 0xFF, any fill bytes, then a stuffed zero (the data byte 0xFF) or a marker.
        std::size_t j = i + 1;
        while (j < count && window[j] == 0xFF) ++j;
        if (j == count && !last) break;  // told by the next read
        if (j < count && window[j] == 0x00) {
          extras_.push_back({base_ + filled_, std::uint32_t(j - i)});
          out[filled_++] = 0xFF;
          i = j + 1;
          continue;
        }
        End(fileAt_ + i, j < count ? window[j] : 0);
        break;
      }
      fileAt_ += i;
      // The file's end, a read error, or nothing but fill bytes: no more data.
      if (!ended_ && ((last && i == count) || i == 0)) End(fileAt_, 0);
    }
    refillAt_ = ended_ ? (dataEndBit_ >> 3) - base_ : filled_ - kAheadBytes;
  }

  void End(std::uint64_t at, std::uint8_t marker) {
    ended_ = true;
    endMarker_ = marker;
    dataEndFile_ = at;
    dataEndBit_ = (base_ + filled_) * 8;
    std::memset(buffer_.data() + filled_, 0, buffer_.size() - filled_);
  }

  const JpegScan& scan_;
  const JpegReadAt& read_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t base_ = 0;       // the walk's byte at buffer_[0]
  std::size_t filled_ = 0;       // bytes in buffer_
  std::uint64_t pos_ = 0;        // the next bit, from buffer_[0]
  std::uint64_t refillAt_ = 0;   // a block starting in this byte of buffer_ or later refills first
  std::uint64_t fileStart_ = 0;  // the file offset of the walk's byte 0 ...
  std::uint64_t fileAt_ = 0;     // ... and of the next byte to read
  // Bytes of the walk that stand for more than one of the file's (a 0xFF
  // with its stuffed zero and any fill bytes): which, and how many more.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> extras_;
  std::size_t extraAt_ = 0;
  std::uint64_t extraSum_ = 0;
  bool ended_ = false;
  std::uint8_t endMarker_ = 0;
  std::uint64_t dataEndFile_ = 0, dataEndBit_ = 0;
  int block_ = 0;
  std::int64_t mcu_ = 0;
  std::int32_t dc_[4] = {};
  std::vector<std::uint64_t> bad_;
  bool noting_ = false, badSince_ = false, tooManyBad_ = false;
};

// A chunk of a round: its walker, the places it recorded, whom it fell into step with.
struct Chunk {
  std::uint64_t from = 0;     // the file offset it starts at
  std::uint64_t stopKey = 0;  // where it stops: the next chunk's start
  std::unique_ptr<Walker> walker;
  std::vector<BlockState> firstBlocks;
  std::vector<McuState> mcus;  // from the chunk's MCU 0 on
  // The chunk it fell into step with (-1: none) and where in its first blocks;
  // this chunk's own MCU count and predictors there.
  int met = -1;
  std::size_t metAt = 0;
  std::int64_t metMcu = 0;
  std::int32_t metDc[4] = {};
  bool endedAtData = false;  // stopped at the data's end, not at its stop
  // MCUs it may hold: no more than the file has (beyond them its walk is of
  // whatever follows the data, or of data that is not the file's).
  std::size_t most = 0;
  // Holds an MCU's start; false (and stopped as at the data's end) past `most`.
  bool Hold(const McuState& state) {
    if (mcus.size() >= most) {
      endedAtData = true;
      return false;
    }
    mcus.push_back(state);
    return true;
  }
};

// Walks on, noting each MCU's start, up to the first one at or past `stop`.
void WalkTo(Walker& walker, std::uint64_t stop, Chunk& chunk) {
  for (;;) {
    if (!walker.Ready()) {
      chunk.endedAtData = true;
      return;
    }
    if (walker.block() == 0) {
      const std::uint64_t key = walker.Key();
      McuState state{key, {}};
      std::copy(walker.dc(), walker.dc() + 4, state.dc);
      if (!chunk.Hold(state) || key >= stop) return;
    }
    walker.Block();
  }
}

}  // namespace

bool JpegHuffman::Build(const std::uint8_t counts[16], const std::uint8_t* symbols, int symbolCount, bool ac) {
  *this = JpegHuffman();
  present = true;
  std::copy(symbols, symbols + symbolCount, values.begin());
  int last = 0;
  for (int l = 1; l <= 16; ++l)
    if (counts[l - 1]) last = l;
  std::int32_t next = 0;  // the next code of the length
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    valueAt[std::size_t(l)] = k - next;
    for (int i = 0; i < counts[l - 1]; ++i, ++k, ++next) {
      // More codes of the length than it has room for: refused as libjpeg
      // refuses it below, before a code past the lookup is entered in it.
      if (next >= (std::int32_t(1) << l)) return false;
      const int symbol = symbols[k];
      if (!ac && symbol > 15) return false;
      if (!length[std::size_t(symbol)]) {
        length[std::size_t(symbol)] = std::uint8_t(l);
        code[std::size_t(symbol)] = std::uint16_t(next);
      }
      if (l <= kLookup) {
        const int shift = kLookup - l;
        const int run = symbol >> 4, size = symbol & 15;
        for (int j = 0; j < (1 << shift); ++j) {
          const std::size_t index = std::size_t(next << shift | j);
          if (ac) {
            lookupBits[index] = std::uint8_t(l + size);
            lookupStep[index] = std::uint8_t(size ? run + 1 : run == 15 ? 16 : 64);
          } else {
            lookupBits[index] = std::uint8_t(l);
            lookupStep[index] = std::uint8_t(symbol);
          }
        }
      }
    }
    // libjpeg refuses a table whose codes of a length overflow it.
    if (l <= last && next >= (std::int32_t(1) << l)) return false;
    maxCode[std::size_t(l)] = counts[l - 1] ? next - 1 : -1;
    next <<= 1;
  }
  maxCode[17] = std::numeric_limits<std::int32_t>::max();
  if (!ac) return true;
  // Several AC codes a lookup: as many whole codes as the lookup's bits hold
  // (their extra bits may reach past them; the walk never reads those).
  for (std::size_t index = 0; index < run.size(); ++index) {
    unsigned used = 0, steps = 0, codes = 0;
    bool end = false;
    for (;;) {
      const std::size_t rest = (index << used) & ((1u << kLookup) - 1);
      // The code at `rest`, from the lookup: its length and symbol.
      int l = 0, symbol = 0;
      for (int len = 1; len <= kLookup && !l; ++len) {
        const std::int32_t c = std::int32_t(rest >> (kLookup - len));
        if (counts[len - 1] && c <= maxCode[std::size_t(len)] && c >= maxCode[std::size_t(len)] - counts[len - 1] + 1) {
          l = len;
          symbol = values[std::size_t(valueAt[std::size_t(len)] + c)];
        }
      }
      if (!l || used + unsigned(l) > unsigned(kLookup)) break;
      ++codes;
      const unsigned r = unsigned(symbol) >> 4, s = unsigned(symbol) & 15;
      if (s == 0 && r != 15) {
        end = true;
        used += unsigned(l);
        break;
      }
      steps += s ? r + 1 : 16;
      used += unsigned(l) + s;
      if (used >= unsigned(kLookup)) break;
    }
    run[index] = codes ? used | steps << 8 | (end ? kRunEnd : 0) | kRunValid : 0;
  }
  return true;
}

std::unique_ptr<JpegScan> JpegScan::Parse(const JpegReadAt& read, std::uint64_t size) {
  std::unique_ptr<JpegScan> scan(new JpegScan);
  std::vector<std::uint8_t>& head = scan->header;
  auto need = [&](std::size_t upTo) {
    while (head.size() < upTo) {
      const std::size_t old = head.size(), more = std::max<std::size_t>(upTo - old, 64 << 10);
      head.resize(old + more);
      const std::ptrdiff_t n = read(old, head.data() + old, more);
      if (n <= 0) {
        head.resize(old);
        return false;
      }
      head.resize(old + std::size_t(n));
    }
    return true;
  };
  if (!need(4) || head[0] != 0xFF || head[1] != 0xD8) return nullptr;
  std::array<int, 4> ids{};
  std::array<int, 4> h{}, v{};
  int hMax = 1, vMax = 1;
  bool frame = false;
  std::size_t at = 2, entropy = 0;
  while (!entropy) {
    if (!need(at + 4) || head[at] != 0xFF) return nullptr;
    const int marker = head[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    const std::size_t length = std::size_t(head[at + 2]) << 8 | head[at + 3];
    if (length < 2 || !need(at + 2 + length)) return nullptr;
    const std::uint8_t* p = head.data() + at + 4;
    const std::uint8_t* end = head.data() + at + 2 + length;
    switch (marker) {
      case 0xC0:    // baseline
      case 0xC1: {  // extended sequential, Huffman-coded
        if (frame || length < 8 || p[0] != 8) return nullptr;
        scan->height = p[1] << 8 | p[2];
        scan->width = p[3] << 8 | p[4];
        scan->components = p[5];
        if (scan->height == 0 || scan->width == 0 || scan->components < 1 || scan->components > 4 ||
            length != 8 + 3 * std::size_t(scan->components))
          return nullptr;
        for (int c = 0; c < scan->components; ++c) {
          ids[std::size_t(c)] = p[6 + 3 * c];
          h[std::size_t(c)] = p[7 + 3 * c] >> 4;
          v[std::size_t(c)] = p[7 + 3 * c] & 15;
          if (h[std::size_t(c)] < 1 || h[std::size_t(c)] > 4 || v[std::size_t(c)] < 1 || v[std::size_t(c)] > 4)
            return nullptr;
          hMax = std::max(hMax, h[std::size_t(c)]);
          vMax = std::max(vMax, v[std::size_t(c)]);
        }
        scan->heightAt = at + 5;
        frame = true;
        break;
      }
      case 0xDD:  // restart interval: none
        if (length != 4 || (p[0] | p[1])) return nullptr;
        break;
      case 0xC4:  // Huffman tables
        while (p < end) {
          if (end - p < 17) return nullptr;
          const int kind = p[0] >> 4, slot = p[0] & 15;
          if (kind > 1 || slot > 3) return nullptr;
          int count = 0;
          for (int l = 0; l < 16; ++l) count += p[1 + l];
          if (count > 256 || end - p < 17 + count) return nullptr;
          JpegHuffman& table = kind ? scan->acTables[std::size_t(slot)] : scan->dcTables[std::size_t(slot)];
          if (!table.Build(p + 1, p + 17, count, kind == 1)) return nullptr;
          p += 17 + count;
        }
        break;
      case 0xDA: {  // start of scan: every component, in the frame's order
        if (!frame || length < 3 || p[0] != scan->components || length != 6 + 2 * std::size_t(scan->components))
          return nullptr;
        for (int c = 0; c < scan->components; ++c) {
          if (p[1 + 2 * c] != ids[std::size_t(c)]) return nullptr;
          scan->dc[std::size_t(c)] = p[2 + 2 * c] >> 4;
          scan->ac[std::size_t(c)] = p[2 + 2 * c] & 15;
          if (scan->dc[std::size_t(c)] > 3 || scan->ac[std::size_t(c)] > 3 ||
              !scan->dcTables[std::size_t(scan->dc[std::size_t(c)])].present ||
              !scan->acTables[std::size_t(scan->ac[std::size_t(c)])].present)
            return nullptr;
        }
        const std::uint8_t* q = p + 1 + 2 * scan->components;
        if (q[0] != 0 || q[1] != 63 || q[2] != 0) return nullptr;  // the whole spectrum, no successive approximation
        entropy = at + 2 + length;
        break;
      }
      case 0xDB:  // quantisation tables
      case 0xFE:  // a comment
        break;
      default:
        // Application data; any other frame or marker is not for the walk.
        if (marker < 0xE0 || marker > 0xEF) return nullptr;
        break;
    }
    at += 2 + length;
  }
  head.resize(entropy);
  scan->entropyAt = entropy;
  scan->fileSize = size;
  if (size <= entropy) return nullptr;

  // MCUs: one block of the one component, or the interleaved blocks of all.
  if (scan->components == 1) {
    scan->blocksPerMcu = 1;
    scan->blockComponent[0] = 0;
    scan->mcusPerRow = (scan->width + 7) / 8;
    scan->mcuHeight = 8;
    scan->blocksPerRow[0] = scan->mcusPerRow;
  } else {
    for (int c = 0; c < scan->components; ++c) {
      const int blocks = h[std::size_t(c)] * v[std::size_t(c)];
      if (scan->blocksPerMcu + blocks > 10) return nullptr;
      for (int b = 0; b < blocks; ++b) scan->blockComponent[std::size_t(scan->blocksPerMcu++)] = c;
      if (v[std::size_t(c)] != vMax) scan->contextRows = true;
    }
    scan->mcusPerRow = (scan->width + 8 * hMax - 1) / (8 * hMax);
    scan->mcuHeight = 8 * vMax;
    for (int c = 0; c < scan->components; ++c)
      scan->blocksPerRow[std::size_t(c)] = scan->mcusPerRow * h[std::size_t(c)] * v[std::size_t(c)];
  }
  scan->mcuRows = (scan->height + scan->mcuHeight - 1) / scan->mcuHeight;
  return scan;
}

JpegWalkPlan PlanJpegWalk(const JpegScan& scan) {
  JpegWalkPlan plan;
  const std::uint64_t bytes = scan.fileSize - scan.entropyAt;
  plan.chunkBytes = std::clamp<std::uint64_t>(bytes / kMostChunks, std::uint64_t(256) << 10, std::uint64_t(4) << 20);
  return plan;
}

JpegWalk WalkJpeg(const JpegScan& scan, const JpegReadAt& read, const JpegWalkPlan& plan) {
  JpegWalk walk;
  const std::int64_t total = scan.mcus();
  const std::int64_t perRow = scan.mcusPerRow;
  walk.rows.reserve(std::size_t(scan.mcuRows) + 1);
  const std::uint64_t bytes = scan.fileSize - scan.entropyAt;
  // Bytes of data a round covers, from the data's bytes an MCU.
  const double mcuBytes = double(bytes) / double(std::max<std::int64_t>(1, total));
  const std::uint64_t roundBytes =
      std::max<std::uint64_t>(plan.chunkBytes, std::uint64_t(double(plan.heldMcus) * mcuBytes));

  JpegRowStart start;
  start.next = scan.entropyAt;  // bit 0 of the first byte: read by the first walker
  std::int64_t startMcu = 0;
  bool first = true;
  std::uint64_t from = scan.entropyAt;
  for (;;) {
    // The round's chunks: the first from a known place, the others from guesses.
    const bool lastRound = from + roundBytes >= scan.fileSize;
    const std::uint64_t roundEnd = lastRound ? scan.fileSize : from + roundBytes;
    const int count = int(std::clamp<std::uint64_t>((roundEnd - from) / plan.chunkBytes, 1, kMostChunks));
    std::vector<Chunk> chunks(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      chunks[std::size_t(k)].from = from + (roundEnd - from) * std::uint64_t(k) / std::uint64_t(count);
      chunks[std::size_t(k)].stopKey =
          KeyOf(from + (roundEnd - from) * std::uint64_t(k + 1) / std::uint64_t(count), 0, 0);
    }
    if (lastRound) chunks.back().stopKey = ~std::uint64_t(0);
    // Each chunk walks its own bytes.
    tbb::parallel_for(0, count, [&](int k) {
      Chunk& chunk = chunks[std::size_t(k)];
      chunk.walker = std::make_unique<Walker>(scan, read);
      Walker& walker = *chunk.walker;
      // Its MCUs, from the data's bytes an MCU, and some to spare.
      chunk.most = std::size_t(total) + 1;
      chunk.mcus.reserve(std::min(chunk.most, std::size_t(double(plan.chunkBytes) / mcuBytes * 1.25) + 16));
      if (k > 0) {
        walker.BeginAt(chunk.from);
        walker.set_noting(true);
        chunk.firstBlocks.reserve(std::size_t(plan.keptBlocks));
        while (int(chunk.firstBlocks.size()) < plan.keptBlocks) {
          if (!walker.Ready()) {
            chunk.endedAtData = true;
            return;
          }
          const std::uint64_t key = walker.Key();
          BlockState state{key, walker.mcu(), walker.block(), {}};
          std::copy(walker.dc(), walker.dc() + 4, state.dc);
          chunk.firstBlocks.push_back(state);
          if (walker.block() == 0 &&
              (!chunk.Hold({key, {state.dc[0], state.dc[1], state.dc[2], state.dc[3]}}) || key >= chunk.stopKey))
            return;
          walker.Block();
        }
        walker.set_noting(false);
      } else if (first) {
        walker.BeginAt(chunk.from);
      } else {
        walker.BeginAt(start);
      }
      WalkTo(walker, chunk.stopKey, chunk);
    });
    // Only the first blocks before a chunk's end are its own to fall into step at.
    for (int k = 1; k < count; ++k) {
      auto& blocks = chunks[std::size_t(k)].firstBlocks;
      const std::uint64_t stop = chunks[std::size_t(k)].stopKey;
      blocks.erase(std::lower_bound(blocks.begin(), blocks.end(), stop,
                                    [](const BlockState& b, std::uint64_t key) { return b.key < key; }),
                   blocks.end());
    }
    // Each chunk walks on into the next until their codes meet; one that
    // never meets the next walks that chunk itself and tries the one after.
    tbb::parallel_for(0, count - 1, [&](int k) {
      Chunk& chunk = chunks[std::size_t(k)];
      if (chunk.endedAtData) return;
      Walker& walker = *chunk.walker;
      chunk.mcus.pop_back();  // its stop, walked again below
      for (int next = k + 1; next < count; ++next) {
        const std::vector<BlockState>& blocks = chunks[std::size_t(next)].firstBlocks;
        std::size_t j = 0;
        for (;;) {
          if (!walker.Ready()) {
            chunk.endedAtData = true;
            return;
          }
          const std::uint64_t key = walker.Key();
          while (j < blocks.size() && blocks[j].key < key) ++j;
          if (j == blocks.size()) break;
          if (blocks[j].key == key && blocks[j].block == walker.block()) {
            chunk.met = next;
            chunk.metAt = j;
            chunk.metMcu = walker.mcu();
            std::copy(walker.dc(), walker.dc() + 4, chunk.metDc);
            return;
          }
          if (walker.block() == 0) {
            McuState state{key, {}};
            std::copy(walker.dc(), walker.dc() + 4, state.dc);
            if (!chunk.Hold(state)) return;
          }
          walker.Block();
        }
        // Not in step within the next chunk's first blocks: that chunk is walked here.
        if (next + 1 == count) {
          WalkTo(walker, chunks[std::size_t(next)].stopKey, chunk);
          return;
        }
        WalkTo(walker, chunks[std::size_t(next)].stopKey, chunk);
        if (chunk.endedAtData) return;
        chunk.mcus.pop_back();
      }
    });

    // The chunks in step from the first: each one's MCU count and predictors
    // from its own to the file's, and the MCUs that are truly its own.
    std::int64_t offset = startMcu;
    std::int32_t delta[4] = {};
    std::int64_t own = 0;  // the first of the chunk's MCUs that is truly its own
    std::uint64_t trueFrom = 0;
    bool done = false;
    int k = 0;
    for (;;) {
      Chunk& chunk = chunks[std::size_t(k)];
      // The MCUs it holds from `own` up to the next chunk's, or to where it failed.
      std::int64_t upTo = std::int64_t(chunk.mcus.size());
      if (chunk.met >= 0) upTo = std::min(upTo, chunk.metMcu + 1);
      // A code no table has in its own part: the rows from there are the one-pass decode's to tell.
      bool failed = chunk.walker->tooManyBad();
      if (failed) upTo = std::min(upTo, own);
      for (const std::uint64_t place : chunk.walker->bad()) {
        if (place < PlaceOf(trueFrom)) continue;
        std::int64_t i = own;
        while (i < upTo && PlaceOf(chunk.mcus[std::size_t(i)].key) <= place) ++i;
        if (i < upTo) {
          upTo = i;
          failed = true;
        }
        break;
      }
      for (std::int64_t i = own; i < upTo; ++i) {
        const std::int64_t mcu = i + offset;
        if (mcu > total) break;
        if (mcu % perRow == 0 && mcu / perRow == std::int64_t(walk.rows.size())) {
          std::int32_t dc[4];
          for (int c = 0; c < 4; ++c)
            dc[c] = std::int32_t(std::uint32_t(chunk.mcus[std::size_t(i)].dc[c]) + std::uint32_t(delta[c]));
          walk.rows.push_back(StartOf(chunk.mcus[std::size_t(i)].key, dc));
        }
      }
      if (failed || upTo + offset > total || (chunk.met < 0 && (chunk.endedAtData || lastRound))) {
        if (chunk.walker->ended()) {
          walk.dataEnd = chunk.walker->dataEnd();
          walk.endsWell = chunk.walker->endsWell();
        }
        done = true;
        break;
      }
      if (chunk.met < 0) {
        {
          // The round's end: the next round starts at the last MCU's start walked.
          const McuState& last = chunk.mcus.back();
          std::int32_t dc[4];
          for (int c = 0; c < 4; ++c) dc[c] = std::int32_t(std::uint32_t(last.dc[c]) + std::uint32_t(delta[c]));
          start = StartOf(last.key, dc);
          startMcu = std::int64_t(chunk.mcus.size()) - 1 + offset;
          from = start.next;
          // That MCU was handed out above if it begins a row: the next round hands it out again.
          if (startMcu % perRow == 0 && !walk.rows.empty() && startMcu / perRow == std::int64_t(walk.rows.size()) - 1)
            walk.rows.pop_back();
        }
        break;
      }
      const Chunk& next = chunks[std::size_t(chunk.met)];
      const BlockState& meet = next.firstBlocks[chunk.metAt];
      const std::int64_t nextOffset = chunk.metMcu + offset - meet.mcu;
      for (int c = 0; c < 4; ++c)
        delta[c] = std::int32_t(std::uint32_t(chunk.metDc[c]) + std::uint32_t(delta[c]) - std::uint32_t(meet.dc[c]));
      offset = nextOffset;
      own = meet.mcu + (meet.block > 0);
      trueFrom = meet.key;
      k = chunk.met;
    }
    if (done) break;
    first = false;
  }
  if (std::int64_t(walk.rows.size()) > scan.mcuRows + 1) walk.rows.resize(std::size_t(scan.mcuRows) + 1);
  return walk;
}

}  // namespace kit::picture
