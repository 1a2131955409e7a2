// SPDX-License-Identifier: MIT
#include "kit/picture/jpeg/jpeg_walk_bands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kit::picture {
namespace {

// Pixels a band aims at, and the fewest MCU rows it has: as for the restart bands.
constexpr std::int64_t kBandPixels = std::int64_t(1) << 20;
constexpr int kFewestBandMcuRows = 4;
// The largest DC difference of 8-bit samples, and its size.
constexpr int kLargestDifference = 2047;
constexpr int kLargestSize = 11;

bool ReadFully(const JpegReadAt& read, std::uint8_t* data, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const std::ptrdiff_t n = read(at, data, size);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
    at += std::uint64_t(n);
  }
  return true;
}

// The size (category) of a difference: the bits of its magnitude.
int SizeOf(std::int64_t value) {
  std::uint64_t magnitude = std::uint64_t(value < 0 ? -value : value);
  int size = 0;
  while (magnitude) {
    ++size;
    magnitude >>= 1;
  }
  return size;
}

// Bits written out a byte at a time, a stuffed zero after each 0xFF.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(std::uint32_t bits, int count) {
    if (count == 0) return;
    held_ = held_ << count | (bits & ((std::uint32_t(1) << count) - 1));
    count_ += count;
    while (count_ >= 8) {
      const std::uint8_t byte = std::uint8_t(held_ >> (count_ - 8));
      out_.push_back(byte);
      if (byte == 0xFF) out_.push_back(0);
      count_ -= 8;
    }
  }
  int pending() const { return count_; }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t held_ = 0;
  int count_ = 0;
};

// DC differences, each of a size the table has, that add up to `target`,
// in at most `blocks` of them: nothing when there are none.
bool SplitDifference(const JpegHuffman& table, std::int64_t target, int blocks, std::vector<int>& out) {
  auto has = [&](std::int64_t value) {
    const int size = SizeOf(value);
    return size <= kLargestSize && table.length[std::size_t(size)] != 0;
  };
  std::int64_t rest = target;
  while (rest != 0) {
    if (int(out.size()) >= blocks) return false;
    const std::int64_t magnitude = rest < 0 ? -rest : rest;
    if (has(rest)) {
      out.push_back(int(rest));
      return true;
    }
    // The largest size the table has no larger than the rest's.
    int size = std::min(SizeOf(rest), kLargestSize);
    while (size > 0 && (!table.length[std::size_t(size)] || (std::int64_t(1) << (size - 1)) > magnitude)) --size;
    if (size == 0) break;
    const std::int64_t step = std::min<std::int64_t>(magnitude, (std::int64_t(1) << size) - 1);
    out.push_back(int(rest < 0 ? -step : step));
    rest -= rest < 0 ? -step : step;
  }
  if (rest == 0) return true;
  // Smaller than any size the table has: two differences of sizes it has.
  if (int(out.size()) + 2 > blocks) return false;
  for (int first = 1; first <= kLargestDifference; ++first)
    for (const int sign : {1, -1}) {
      const std::int64_t a = sign * first, b = rest - a;
      if (b != 0 && has(a) && has(b)) {
        out.push_back(int(a));
        out.push_back(int(b));
        return true;
      }
    }
  return false;
}

// Differences of sizes the table has that add up to 0, after those in
// `out` up to `blocks` in all.
bool FillWithNothing(const JpegHuffman& table, int blocks, std::vector<int>& out) {
  std::vector<int> values;  // the least and the largest of each size the table has
  for (int size = 1; size <= kLargestSize; ++size)
    if (table.length[std::size_t(size)])
      for (const int v : {1 << (size - 1), (1 << size) - 1}) {
        values.push_back(v);
        values.push_back(-v);
      }
  if (values.empty()) return int(out.size()) == blocks;
  int rest = blocks - int(out.size());
  if (rest < 0 || rest == 1) return false;
  if (rest % 2) {
    // Three that add up to 0, then pairs.
    bool found = false;
    for (std::size_t i = 0; i < values.size() && !found; ++i)
      for (std::size_t j = 0; j < values.size() && !found; ++j) {
        const int third = -(values[i] + values[j]);
        if (third != 0 && SizeOf(third) <= kLargestSize && table.length[std::size_t(SizeOf(third))]) {
          out.insert(out.end(), {values[i], values[j], third});
          found = true;
        }
      }
    if (!found) return false;
    rest -= 3;
  }
  for (; rest > 0; rest -= 2) out.insert(out.end(), {values[0], -values[0]});
  return true;
}

}  // namespace

JpegWalkBands::~JpegWalkBands() = default;

std::unique_ptr<JpegWalkBands> JpegWalkBands::Open(JpegReadAt read, std::uint64_t size, const Options& options) {
  std::unique_ptr<JpegScan> scan = JpegScan::Parse(read, size);
  if (!scan) return nullptr;
  std::unique_ptr<JpegWalkBands> bands(new JpegWalkBands);
  bands->bandMcuRows_ = options.bandMcuRows;
  if (bands->bandMcuRows_ <= 0) {
    const std::int64_t rowPixels = std::int64_t(scan->width) * scan->mcuHeight;
    bands->bandMcuRows_ = int(std::max<std::int64_t>(kFewestBandMcuRows, kBandPixels / rowPixels));
    bands->bandMcuRows_ = std::min(bands->bandMcuRows_, (scan->mcuRows + 1) / 2);
  }
  bands->bandMcuRows_ = std::clamp(bands->bandMcuRows_, 1, scan->mcuRows);
  bands->bands_ = (scan->mcuRows + bands->bandMcuRows_ - 1) / bands->bandMcuRows_;
  if (bands->bands_ < 2 && options.bandMcuRows <= 0) return nullptr;
  const JpegWalkPlan plan = options.plan ? *options.plan : PlanJpegWalk(*scan);
  bands->walk_ = WalkJpeg(*scan, read, plan);
  bands->read_ = std::move(read);
  bands->scan_ = std::move(scan);
  return bands;
}

std::unique_ptr<JpegWalkBands> JpegWalkBands::Open(int fd, const Options& options) {
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return nullptr;
  return Open(
      [fd](std::uint64_t offset, void* buffer, std::size_t size) -> std::ptrdiff_t {
        ssize_t n;
        do n = pread(fd, buffer, size, off_t(offset));
        while (n < 0 && errno == EINTR);
        return n;
      },
      std::uint64_t(file.st_size), options);
}

bool JpegWalkBands::LeadIn(const JpegScan& scan, const JpegRowStart& start, std::vector<std::uint8_t>& out) {
  // Each component's DC differences, at the start of its blocks in the row.
  std::vector<int> differences[4];
  for (int c = 0; c < scan.components; ++c) {
    const JpegHuffman& dc = scan.dcTables[std::size_t(scan.dc[std::size_t(c)])];
    const JpegHuffman& ac = scan.acTables[std::size_t(scan.ac[std::size_t(c)])];
    const int blocks = scan.blocksPerRow[std::size_t(c)];
    if (!SplitDifference(dc, start.dc[std::size_t(c)], blocks, differences[c])) return false;
    // The other blocks: no difference, or (a table without the size 0) differences that add up to none.
    if (!dc.length[0] && !FillWithNothing(dc, blocks, differences[c])) return false;
    // Every block ends at once.
    if (!ac.length[0]) return false;
  }
  long long bits = 0;
  for (int c = 0; c < scan.components; ++c) {
    const JpegHuffman& dc = scan.dcTables[std::size_t(scan.dc[std::size_t(c)])];
    const JpegHuffman& ac = scan.acTables[std::size_t(scan.ac[std::size_t(c)])];
    const int blocks = scan.blocksPerRow[std::size_t(c)];
    for (const int d : differences[c]) bits += dc.length[std::size_t(SizeOf(d))] + SizeOf(d);
    bits += (long long)(blocks - int(differences[c].size())) * dc.length[0] + (long long)blocks * ac.length[0];
  }
  // The row's length is to end where the start's bit is in its byte: AC
  // coefficients added to some blocks (of sizes the tables have, the fewest
  // that do it) make up the difference.
  struct Pad {
    int component, size, bits;
  };
  std::vector<Pad> pads;
  for (int c = 0; c < scan.components; ++c) {
    const JpegHuffman& ac = scan.acTables[std::size_t(scan.ac[std::size_t(c)])];
    for (int s = 1; s <= 10; ++s)
      if (ac.length[std::size_t(s)]) pads.push_back({c, s, ac.length[std::size_t(s)] + s});
  }
  const int need = int(((start.bit - bits) % 8 + 8) % 8);
  int fewest[8], from[8], by[8];
  std::fill(std::begin(fewest), std::end(fewest), 99);
  fewest[0] = 0;
  for (int round = 0; round < 8; ++round)
    for (int r = 0; r < 8; ++r)
      if (fewest[r] == round)
        for (int p = 0; p < int(pads.size()); ++p) {
          const int to = (r + pads[std::size_t(p)].bits) & 7;
          if (fewest[to] > round + 1) {
            fewest[to] = round + 1;
            from[to] = r;
            by[to] = p;
          }
        }
  if (fewest[need] == 99) return false;
  std::vector<int> padSizes[4];
  for (int r = need; r != 0; r = from[r]) {
    const Pad& pad = pads[std::size_t(by[r])];
    padSizes[pad.component].push_back(pad.size);
  }
  for (int c = 0; c < scan.components; ++c)
    if (int(padSizes[c].size()) > scan.blocksPerRow[std::size_t(c)]) return false;

  BitWriter writer(out);
  int next[4] = {};
  for (int m = 0; m < scan.mcusPerRow; ++m)
    for (int b = 0; b < scan.blocksPerMcu; ++b) {
      const int c = scan.blockComponent[std::size_t(b)];
      const JpegHuffman& dc = scan.dcTables[std::size_t(scan.dc[std::size_t(c)])];
      const JpegHuffman& ac = scan.acTables[std::size_t(scan.ac[std::size_t(c)])];
      const int i = next[c]++;
      const int d = i < int(differences[c].size()) ? differences[c][std::size_t(i)] : 0;
      const int size = SizeOf(d);
      writer.Put(dc.code[std::size_t(size)], dc.length[std::size_t(size)]);
      writer.Put(std::uint32_t(d > 0 ? d : d - 1), size);
      if (i < int(padSizes[c].size())) {
        const int s = padSizes[c][std::size_t(i)];
        writer.Put(ac.code[std::size_t(s)], ac.length[std::size_t(s)]);
        writer.Put(std::uint32_t(1) << (s - 1), s);
      }
      writer.Put(ac.code[0], ac.length[0]);
    }
  // The rest of the start's byte: then the file's own bytes follow.
  writer.Put(start.byte, 8 - start.bit);
  return writer.pending() == 0;
}

bool JpegWalkBands::Decode(int band, COLORREF* pixels, std::ptrdiff_t stride) const {
  if (band < 0 || band >= bands_) return false;
  const JpegScan& scan = *scan_;
  const int context = scan.contextRows ? 1 : 0;
  const int first = band * bandMcuRows_, last = std::min(scan.mcuRows, first + bandMcuRows_);
  const int from = std::max(0, first - context), to = std::min(scan.mcuRows, last + context);
  // Every start up to the end of the rows decoded must be known, the data's
  // end too for the last band.
  if (to >= int(walk_.rows.size()) || (to == scan.mcuRows && !walk_.endsWell)) return false;
  const int leadIn = from > 0 ? 1 : 0;
  const int mcuHeight = scan.mcuHeight;
  const int streamHeight =
      (leadIn + to - from) * mcuHeight - (to == scan.mcuRows ? scan.mcuRows * mcuHeight - scan.height : 0);
  const int skip = (leadIn + first - from) * mcuHeight;
  const int rows = std::min(scan.height, last * mcuHeight) - first * mcuHeight;

  std::vector<std::uint8_t> stream(scan.header);
  stream[scan.heightAt] = std::uint8_t(streamHeight >> 8);
  stream[scan.heightAt + 1] = std::uint8_t(streamHeight);
  std::uint64_t dataFrom = scan.entropyAt;
  if (leadIn) {
    if (!LeadIn(scan, walk_.rows[std::size_t(from)], stream)) return false;
    dataFrom = walk_.rows[std::size_t(from)].next;
  }
  std::uint64_t dataTo = walk_.rows[std::size_t(to)].next;
  if (to == scan.mcuRows) dataTo = std::min(dataTo, walk_.dataEnd);
  if (dataTo < dataFrom) return false;
  const std::size_t at = stream.size();
  stream.resize(at + std::size_t(dataTo - dataFrom) + 2);
  if (!ReadFully(read_, stream.data() + at, std::size_t(dataTo - dataFrom), dataFrom)) return false;
  stream[stream.size() - 2] = 0xFF;
  stream[stream.size() - 1] = 0xD9;
  return DecodeJpegBandStream(stream.data(), stream.size(), skip, rows, pixels, stride, scan.width);
}

}  // namespace kit::picture
