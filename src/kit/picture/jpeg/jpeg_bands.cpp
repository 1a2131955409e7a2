// SPDX-License-Identifier: MIT
#include "kit/picture/jpeg/jpeg_bands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <jpeglib.h>

namespace kit::picture {
namespace {

// Pixels a band aims at: enough rows that the MCU row of context on each
// side costs little beside the band's own, few enough that the bands of
// every core together stay a few megabytes a core.
constexpr std::int64_t kBandPixels = std::int64_t(1) << 20;
// Fewest MCU rows a band has, whatever the width: below it the context
// would cost more than half the band's own work.
constexpr int kFewestBandMcuRows = 4;
// The file is read in blocks this large while its markers are found.
constexpr std::size_t kScanBytes = std::size_t(1) << 20;

// All `size` bytes at `at`, or false.
bool ReadFully(const JpegBands::ReadAt& read, std::uint8_t* data, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const std::ptrdiff_t n = read(at, data, size);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
    at += std::uint64_t(n);
  }
  return true;
}

struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
  bool warned = false;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->exit, 1); }
void OnMessage(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<Errors*>(info->err)->warned = true;
}

}  // namespace

// One band's decode, apart from everything the setjmp may skip.
bool DecodeJpegBandStream(const std::uint8_t* data, std::size_t size, int skip, int rows, COLORREF* pixels,
                          std::ptrdiff_t stride, int expectedWidth) {
  jpeg_decompress_struct info{};
  Errors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnError;
  errors.manager.emit_message = OnMessage;
  // Nothing below lives on the stack across the jump but `info` and `errors`.
  if (setjmp(errors.exit)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK) info.out_color_space = JCS_EXT_RGBX;
  jpeg_start_decompress(&info);
  bool ok = int(info.output_width) == expectedWidth && info.output_components == 4 && !errors.warned;
  // The rows above the band's own passed over: libjpeg-turbo skips what it
  // can of their decode and decodes in full the rows the band's smoothing
  // reads (the band tests compare the pixels with the whole decode's).
  if (ok && skip > 0) ok = int(jpeg_skip_scanlines(&info, JDIMENSION(skip))) == skip && !errors.warned;
  JSAMPROW batch[16];
  for (int done = 0; ok && done < rows;) {
    const int n = std::min(16, rows - done);
    for (int i = 0; i < n; ++i) batch[i] = reinterpret_cast<JSAMPROW>(pixels + (done + i) * stride);
    const int got = int(jpeg_read_scanlines(&info, batch, JDIMENSION(n)));
    ok = got > 0 && !errors.warned;
    done += got;
  }
  // The context rows below are not read: the decoder has what it needs of
  // them. A band that ends the picture ends the file: what follows its rows
  // is checked as the whole decode checks it.
  if (ok && info.output_scanline == info.output_height) {
    jpeg_finish_decompress(&info);
    ok = !errors.warned;
  }
  jpeg_destroy_decompress(&info);
  return ok;
}

JpegBands::~JpegBands() = default;

std::unique_ptr<JpegBands> JpegBands::Open(ReadAt read, std::uint64_t size) {
  std::unique_ptr<JpegBands> bands(new JpegBands);
  bands->read_ = std::move(read);
  if (!bands->Find(size)) return nullptr;
  return bands;
}

std::unique_ptr<JpegBands> JpegBands::Open(int fd) {
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return nullptr;
  return Open(
      [fd](std::uint64_t offset, void* buffer, std::size_t size) -> std::ptrdiff_t {
        ssize_t n;
        do n = pread(fd, buffer, size, off_t(offset));
        while (n < 0 && errno == EINTR);
        return n;
      },
      std::uint64_t(file.st_size));
}

bool JpegBands::Find(std::uint64_t fileSize) {
  // The markers before the entropy-coded data, read a block at a time.
  std::vector<std::uint8_t> head;
  std::uint64_t fileAt = 0;
  auto need = [&](std::size_t upTo) {
    while (head.size() < upTo) {
      const std::size_t old = head.size(), more = std::max<std::size_t>(upTo - old, 64 << 10);
      head.resize(old + more);
      const std::ptrdiff_t n = read_(fileAt, head.data() + old, more);
      if (n <= 0) {
        head.resize(old);
        return false;
      }
      head.resize(old + std::size_t(n));
      fileAt += std::uint64_t(n);
    }
    return true;
  };
  if (!need(4) || head[0] != 0xFF || head[1] != 0xD8) return false;
  int interval = 0, hMax = 1, vMax = 1;
  bool frame = false;
  std::size_t at = 2, entropy = 0;
  while (!entropy) {
    if (!need(at + 4)) return false;
    if (head[at] != 0xFF) return false;
    const int marker = head[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    const std::size_t length = std::size_t(head[at + 2]) << 8 | head[at + 3];
    if (length < 2 || !need(at + 2 + length)) return false;
    const std::uint8_t* p = head.data() + at + 4;
    switch (marker) {
      case 0xC0:  // baseline
      case 0xC1: {  // extended sequential, Huffman-coded
        if (frame || length < 8 || p[0] != 8) return false;
        height_ = p[1] << 8 | p[2];
        width_ = p[3] << 8 | p[4];
        components_ = p[5];
        if (height_ == 0 || width_ == 0 || (components_ != 1 && components_ != 3 && components_ != 4) ||
            length < 8 + 3 * std::size_t(components_))
          return false;
        for (int c = 0; c < components_; ++c) {
          const int h = p[7 + 3 * c] >> 4, v = p[7 + 3 * c] & 15;
          if (h < 1 || h > 4 || v < 1 || v > 4) return false;
          hMax = std::max(hMax, h);
          vMax = std::max(vMax, v);
        }
        heightAt_ = at + 5;
        frame = true;
        break;
      }
      case 0xDD:  // restart interval
        if (length != 4) return false;
        interval = p[0] << 8 | p[1];
        break;
      case 0xDA:  // start of scan: every component in the one scan
        if (!frame || length < 3 || p[0] != components_) return false;
        entropy = at + 2 + length;
        break;
      case 0xC4:  // Huffman tables
      case 0xDB:  // quantisation tables
      case 0xFE:  // a comment
        break;
      default:
        // Application data; any other frame or marker (progressive,
        // lossless, arithmetic coding, a height given later) is not for bands.
        if (marker < 0xE0 || marker > 0xEF) return false;
        break;
    }
    at += 2 + length;
  }
  if (interval == 0) return false;

  // MCUs: one block of the one component, or the interleaved blocks of all.
  const int mcuWidth = components_ == 1 ? 8 : 8 * hMax;
  mcuHeight_ = components_ == 1 ? 8 : 8 * vMax;
  const std::int64_t mcusPerRow = (width_ + mcuWidth - 1) / mcuWidth;
  mcuRows_ = (height_ + mcuHeight_ - 1) / mcuHeight_;
  const std::int64_t unitMcus = std::lcm<std::int64_t>(interval, mcusPerRow);
  if (unitMcus / mcusPerRow > mcuRows_ / 2) return false;
  unitMcuRows_ = int(unitMcus / mcusPerRow);
  segmentsPerUnit_ = int(unitMcus / interval);
  const std::int64_t rowPixels = std::int64_t(width_) * mcuHeight_ * unitMcuRows_;
  bandUnits_ = int(std::max<std::int64_t>(
      {1, (kFewestBandMcuRows + unitMcuRows_ - 1) / unitMcuRows_, kBandPixels / rowPixels}));
  const int units = (mcuRows_ + unitMcuRows_ - 1) / unitMcuRows_;
  bandUnits_ = std::min(bandUnits_, (units + 1) / 2);
  bandRows_ = bandUnits_ * unitMcuRows_ * mcuHeight_;
  bands_ = (height_ + bandRows_ - 1) / bandRows_;
  if (bands_ < 2) return false;

  // Every restart marker, in order and numbered as they must be, then the end.
  const std::int64_t segments = (mcusPerRow * mcuRows_ + interval - 1) / interval;
  // Each segment but the first is at least its marker's two bytes.
  if (segments > std::int64_t(fileSize / 2) + 1) return false;
  starts_.reserve(std::size_t(segments));
  starts_.push_back(entropy);
  std::vector<std::uint8_t> block(kScanBytes + 1);
  std::uint64_t blockAt = entropy;
  bool ended = false;
  while (!ended) {
    const std::ptrdiff_t n = read_(blockAt, block.data(), kScanBytes + 1);
    if (n < 2) return false;  // cut off before its end marker
    // The byte after the block's last is read too, for a marker cut in two.
    const std::size_t scan = std::min<std::size_t>(std::size_t(n) - 1, kScanBytes);
    for (const std::uint8_t* p = block.data(); !ended;) {
      p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, scan - std::size_t(p - block.data())));
      if (!p) break;
      const int next = p[1];
      const std::uint64_t where = blockAt + std::uint64_t(p - block.data());
      if (next >= 0xD0 && next <= 0xD7) {
        if (std::int64_t(starts_.size()) >= segments || next - 0xD0 != int((starts_.size() - 1) & 7)) return false;
        starts_.push_back(where + 2);
        p += 2;
      } else if (next == 0xD9) {
        end_ = where;
        ended = true;
      } else if (next == 0x00 || next == 0xFF) {
        p += 1;
      } else {
        return false;  // another marker in the data: not one scan with restarts
      }
      if (std::size_t(p - block.data()) >= scan) break;
    }
    blockAt += scan;
  }
  if (std::int64_t(starts_.size()) != segments) return false;

  head.resize(entropy);
  header_ = std::move(head);
  return true;
}

bool JpegBands::Decode(int band, COLORREF* pixels, std::ptrdiff_t stride) const {
  if (band < 0 || band >= bands_) return false;
  // The band's units, one more on each side where there is one.
  const int units = (mcuRows_ + unitMcuRows_ - 1) / unitMcuRows_;
  const int first = band * bandUnits_, last = std::min(units, first + bandUnits_);
  const int from = std::max(0, first - 1), to = std::min(units, last + 1);
  const int unitRows = unitMcuRows_ * mcuHeight_;
  const int top = from * unitRows, bottom = std::min(height_, to * unitRows);
  const int own = first * unitRows, rows = std::min(height_, last * unitRows) - own;

  const std::size_t segFrom = std::size_t(from) * std::size_t(segmentsPerUnit_);
  const std::size_t segTo = std::min(starts_.size(), std::size_t(to) * std::size_t(segmentsPerUnit_));
  const std::uint64_t dataFrom = starts_[segFrom];
  const std::uint64_t dataTo = segTo < starts_.size() ? starts_[segTo] - 2 : end_;

  std::vector<std::uint8_t> stream(header_.size() + std::size_t(dataTo - dataFrom) + 2);
  std::memcpy(stream.data(), header_.data(), header_.size());
  stream[heightAt_] = std::uint8_t((bottom - top) >> 8);
  stream[heightAt_ + 1] = std::uint8_t(bottom - top);
  std::uint8_t* data = stream.data() + header_.size();
  if (!ReadFully(read_, data, std::size_t(dataTo - dataFrom), dataFrom)) return false;
  // The markers between the segments numbered from the first again.
  for (std::size_t s = segFrom + 1; s < segTo; ++s) {
    std::uint8_t* marker = data + (starts_[s] - 2 - dataFrom);
    marker[1] = std::uint8_t(0xD0 + ((s - segFrom - 1) & 7));
  }
  data[dataTo - dataFrom] = 0xFF;
  data[dataTo - dataFrom + 1] = 0xD9;
  return DecodeJpegBandStream(stream.data(), stream.size(), own - top, rows, pixels, stride, width_);
}

}  // namespace kit::picture
