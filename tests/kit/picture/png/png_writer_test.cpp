// SPDX-License-Identifier: MIT
// The PNG writer: every file it makes decodes through libpng and through
// gdk-pixbuf to exactly the pixels written, has sound chunks and one sound
// zlib stream, and is the same byte for byte whatever the number of threads.
#include "kit/picture/png/whole_png.h"

#include "kit/picture/inflaters.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kit::picture::PngFilter;
using kit::picture::PngSettings;
using Bytes = std::vector<std::uint8_t>;

// Pixels lie row after row without padding, width x height of them. The defaulted comparison
// covers the sides too, so 2 x 3 and 3 x 2 pictures with the same pixels differ.
struct Picture {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
  bool operator==(const Picture&) const = default;
};

using Painter = std::function<COLORREF(int x, int y)>;

Picture Paint(int width, int height, const Painter& paint) {
  // Both sides are widened before the product, so that it is not worked out in int.
  Picture p{width, height, std::vector<COLORREF>(std::size_t(width) * std::size_t(height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = paint(x, y);
  return p;
}

COLORREF Flat(int, int) { return RGB(40, 120, 200); }
// Every byte different: nothing for the filters or the matcher to find.
COLORREF Noisy(int x, int y) {
  // The products wrap modulo 2^32, as unsigned arithmetic defines; the shifts below bring the high
  // bits down into the 24 that are kept.
  std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA6Bu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // The top byte must be zero: the decoders rebuild each pixel with RGB(), which leaves it zero,
  // and the comparison is of whole COLORREFs.
  return h & 0xFFFFFF;
}
// Black lines and boxes on white with a few coloured strokes: text-like.
COLORREF LineArt(int x, int y) {
  // On row 0 this gives black for x from 0 to 34 and again from 50 to 84, while x = 37 is black
  // through the slanted lines, which come every 37 pixels along a row.
  if ((x + 2 * y) % 37 == 0 || (y % 23 == 0 && x % 50 < 35)) return RGB(0, 0, 0);
  if ((x / 9 + y / 7) % 11 == 0 && (x ^ y) % 3 == 0) return RGB(200, 30, 30);
  return RGB(255, 255, 255);
}
// Smooth colours, as in a photo.
COLORREF Gradient(int x, int y) { return RGB(x * 7 & 255, y * 3 & 255, (x + y) & 255); }

class MemorySink : public kit::picture::PngSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    ++writes;
    return true;
  }
  Bytes bytes;
  int writes = 0;
};

Bytes Encode(const Picture& p, const PngSettings& settings) {
  MemorySink sink;
  std::string error;
  // A failed write is recorded here but does not stop the test; the caller then gets whatever
  // bytes reached the sink.
  EXPECT_TRUE(kit::picture::WritePng(sink, p.pixels.data(), p.width, p.height, settings, &error)) << error;
  return sink.bytes;
}

std::optional<Picture> DecodeWithLibpng(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer's size from it.
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows packed without padding, which the loop over triples below
  // relies on.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  Picture p{int(image.width), int(image.height), {}};
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) p.pixels.push_back(RGB(rgb[i], rgb[i + 1], rgb[i + 2]));
  return p;
}

std::optional<Picture> DecodeWithPixbuf(const Bytes& file) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  // The close ends the loading and reports data that stop too early, so its result counts as much
  // as the write's.
  const bool ok = gdk_pixbuf_loader_write(loader, file.data(), file.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns this pixbuf. Its pixels are copied out before the loader is released at the
  // end, and the pixbuf needs no release of its own.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Picture> result;
  // A file that decodes with an alpha channel or 16-bit samples leaves the result empty, which the
  // caller takes as a failure.
  if (pixbuf && gdk_pixbuf_get_n_channels(pixbuf) == 3 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    Picture p{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        // Rows may be padded, so each one is found through the row stride and not through 3 x
        // width.
        const guchar* q = rows + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3;
        p.pixels.push_back(RGB(q[0], q[1], q[2]));
      }
    result = std::move(p);
  }
  g_object_unref(loader);
  return result;
}

std::uint32_t Big32(const std::uint8_t* p) {
  // PNG stores its numbers with the high byte first. Each byte is widened before the shift, as a
  // promoted int shifted by 24 could reach the sign bit.
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Walks the chunks on our own: signature, IHDR first, IEND last and empty,
// each CRC right, and the IDAT data one zlib stream (Adler-32 checked) that
// ends exactly at the last IDAT's end and holds (1 + 3 x width) x height bytes,
// read alike by zlib, libdeflate and ISA-L.
::testing::AssertionResult SoundStructure(const Bytes& file, int width, int height) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
    return ::testing::AssertionFailure() << "no signature";
  std::vector<std::string> types;
  Bytes idat;
  std::size_t at = 8;
  while (at < file.size()) {
    // Twelve bytes are the least a chunk takes: 4 of length, 4 of type and 4 of CRC. This also
    // keeps the subtraction in the next check from wrapping.
    if (file.size() - at < 12) return ::testing::AssertionFailure() << "cut-off chunk at " << at;
    const std::uint32_t length = Big32(&file[at]);
    if (length > file.size() - at - 12) return ::testing::AssertionFailure() << "chunk runs past the end";
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    // The CRC covers the type and the data but not the length, hence 4 + length bytes from the
    // type on.
    const std::uint32_t crc = std::uint32_t(crc32(0, &file[at + 4], 4 + length));
    if (crc != Big32(&file[at + 8 + length])) return ::testing::AssertionFailure() << type << " has a wrong CRC";
    if (type == "IDAT") idat.insert(idat.end(), &file[at + 8], &file[at + 8 + length]);
    if (type == "IHDR" && (length != 13 || Big32(&file[at + 8]) != std::uint32_t(width) ||
                           Big32(&file[at + 12]) != std::uint32_t(height)))
      return ::testing::AssertionFailure() << "wrong IHDR";
    if (type == "IEND" && length != 0) return ::testing::AssertionFailure() << "IEND with data";
    types.push_back(type);
    // IHDR with its 13 bytes moves this from 8 to 33, where the next chunk starts.
    at += 12 + length;
  }
  if (types.size() < 3 || types.front() != "IHDR" || types.back() != "IEND")
    return ::testing::AssertionFailure() << "chunks out of order";
  for (std::size_t i = 1; i + 1 < types.size(); ++i)
    if (types[i] != "IDAT") return ::testing::AssertionFailure() << "unexpected chunk " << types[i];

  // Each row has one filter byte before its RGB bytes: a 1 x 1 picture makes 4 bytes, a 2 x 6000
  // one 42,000.
  const std::size_t expected = (std::size_t(width) * 3 + 1) * std::size_t(height);
  // The spare byte lets a stream that holds too much show itself: one byte over ends with a wrong
  // count, more than that does not reach the stream's end.
  Bytes raw(expected + 1);
  z_stream z{};
  inflateInit(&z);
  z.next_in = idat.data();
  z.avail_in = uInt(idat.size());
  z.next_out = raw.data();
  z.avail_out = uInt(raw.size());
  // The whole stream is read in one call. Z_STREAM_END comes back only once the Adler-32 at the
  // end has matched.
  const int status = inflate(&z, Z_FINISH);
  const std::size_t produced = raw.size() - z.avail_out, leftOver = z.avail_in;
  inflateEnd(&z);
  if (status != Z_STREAM_END) return ::testing::AssertionFailure() << "the zlib stream does not end well: " << status;
  if (leftOver != 0) return ::testing::AssertionFailure() << leftOver << " bytes after the zlib stream";
  if (produced != expected) return ::testing::AssertionFailure() << produced << " filtered bytes, not " << expected;
  // The strips' deflate data are joined into one stream, which inflaters of
  // two other makes must read to the same bytes.
  raw.resize(produced);
  if (InflateWithLibdeflate(idat, expected) != raw) return ::testing::AssertionFailure() << "libdeflate reads otherwise";
  if (InflateWithIsal(idat, expected) != raw) return ::testing::AssertionFailure() << "ISA-L reads otherwise";
  return ::testing::AssertionSuccess();
}

// Everything a file must be for `p`.
void ExpectGoodFile(const Bytes& file, const Picture& p) {
  EXPECT_TRUE(SoundStructure(file, p.width, p.height));
  const std::optional<Picture> libpng = DecodeWithLibpng(file);
  // An ASSERT leaves this function before the empty optional is read, but the calling test goes on
  // with its next case.
  ASSERT_TRUE(libpng.has_value()) << "libpng cannot read it";
  EXPECT_TRUE(*libpng == p) << "libpng reads other pixels";
  const std::optional<Picture> pixbuf = DecodeWithPixbuf(file);
  ASSERT_TRUE(pixbuf.has_value()) << "gdk-pixbuf cannot read it";
  EXPECT_TRUE(*pixbuf == p) << "gdk-pixbuf reads other pixels";
}

// The random test draws an index from 0 to 5 into this table, so its range has to change along
// with the number of entries.
constexpr PngFilter kFilters[] = {PngFilter::None,  PngFilter::Sub,   PngFilter::Up,
                                  PngFilter::Average, PngFilter::Paeth, PngFilter::Adaptive};

TEST(PngWriter, PicturesOfEveryShapeDecodeToTheirPixelsWithEveryFilterAndThreadCount) {
  const struct {
    const char* name;
    int width, height;
    Painter paint;
    int stripRows;
  } cases[] = {
      {"1 x 1", 1, 1, Noisy, 128},
      {"1 x N", 1, 300, Noisy, 128},
      {"N x 1", 500, 1, Gradient, 128},
      {"neither side a multiple of the strip", 131, 259, Noisy, 128},
      {"short strips, more threads than strips", 10, 5, Noisy, 2},
      {"flat", 640, 480, Flat, 128},
      {"line art", 777, 333, LineArt, 64},
      {"gradient, one-row strips", 97, 41, Gradient, 1},
      // 7 bytes a row: the 32 KB before a strip span hundreds of strips.
      {"narrow, the window reaching back over many strips", 2, 6000, Noisy, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = Paint(c.width, c.height, c.paint);
    for (PngFilter filter : kFilters) {
      SCOPED_TRACE(int(filter));
      PngSettings settings;
      settings.filter = filter;
      settings.stripRows = c.stripRows;
      settings.threads = 1;
      // The file made on one thread is the reference. It alone is decoded; the other thread counts
      // need only match its bytes.
      const Bytes one = Encode(p, settings);
      ExpectGoodFile(one, p);
      // The 10 x 5 picture has 3 strips of at most 2 rows, so 16 threads find fewer strips than
      // threads.
      for (int threads : {2, 3, 16}) {
        settings.threads = threads;
        EXPECT_TRUE(Encode(p, settings) == one) << threads << " threads write other bytes";
      }
    }
  }
}

TEST(PngWriter, RandomSizesStripsAndThreadCountsRoundTrip) {
  // The fixed seed repeats the same rounds on each run with the same standard library, and the
  // trace below gives the settings of a round that fails.
  std::mt19937 random(20240611);
  const Painter painters[] = {Flat, Noisy, LineArt, Gradient};
  for (int round = 0; round < 60; ++round) {
    const int width = std::uniform_int_distribution<int>(1, 300)(random);
    const int height = std::uniform_int_distribution<int>(1, 300)(random);
    PngSettings settings;
    settings.stripRows = std::uniform_int_distribution<int>(1, 70)(random);
    settings.filter = kFilters[std::uniform_int_distribution<int>(0, 5)(random)];
    settings.level = std::uniform_int_distribution<int>(0, 9)(random);
    const Painter& paint = painters[std::uniform_int_distribution<int>(0, 3)(random)];
    // Draws start at 2 because one thread makes the reference.
    const int threads = std::uniform_int_distribution<int>(2, 12)(random);
    SCOPED_TRACE(::testing::Message() << width << " x " << height << ", " << settings.stripRows << " rows a strip, filter "
                                      << int(settings.filter) << ", level " << settings.level << ", " << threads
                                      << " threads");
    const Picture p = Paint(width, height, paint);
    settings.threads = 1;
    const Bytes one = Encode(p, settings);
    ExpectGoodFile(one, p);
    settings.threads = threads;
    EXPECT_TRUE(Encode(p, settings) == one);
  }
}

TEST(PngWriter, TheDefaultSettingsUseEveryCoreAndWriteTheSameBytes) {
  const Picture p = Paint(1000, 700, LineArt);
  PngSettings one;
  one.threads = 1;
  const Bytes bytes = Encode(p, PngSettings{});
  ExpectGoodFile(bytes, p);
  EXPECT_TRUE(bytes == Encode(p, one));
  // Near the size of a single stream: priming each strip keeps matches across
  // the strips' edges.
  PngSettings single = one;
  // More rows than the picture's 700, so all of it falls into one strip. The file in ordinary
  // strips may be at most about 1% larger.
  single.stripRows = 1 << 20;
  EXPECT_LT(double(bytes.size()), double(Encode(p, single).size()) * 1.01);
}

// Forks right after a write on the workers, while they go back to sleep: one
// of them may hold the pool's lock at the fork, and a child that asked the
// pool would then wait for ever. Each child writes on its own thread.
TEST(PngWriter, AForkedChildWritesTheSameFileWithoutHanging) {
  const Picture p = Paint(600, 500, Gradient);
  PngSettings settings;
  settings.threads = 4;
  settings.stripRows = 32;
  const Bytes parent = Encode(p, settings);  // the threads now exist in this process
  for (int fork_ = 0; fork_ < 10; ++fork_) {
    SCOPED_TRACE("fork " + std::to_string(fork_));
    // This must stay right before the fork: it wakes the workers anew each round, so that the fork
    // can fall while they settle.
    ASSERT_TRUE(Encode(p, settings) == parent);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ends[0]);
      alarm(20);  // a hang ends the child by a signal
      // _exit skips the exit handlers and the stdio buffers copied from the parent, so the child
      // neither prints the parent's output again nor runs on into the remaining tests.
      _exit(kit::picture::WritePng(ends[1], p.pixels.data(), p.width, p.height, settings) ? 0 : 1);
    }
    // The parent's copy of the write end has to go, or the reads below would never see the end of
    // the data.
    close(ends[1]);
    Bytes fromChild;
    std::uint8_t buffer[65536];
    // The pipe is emptied before waitpid: it holds only a limited amount, and a child blocked on a
    // full pipe would never exit.
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
      fromChild.insert(fromChild.end(), buffer, buffer + n);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by the alarm's signal has not exited normally, so a hang fails here.
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fromChild == parent);
  }
}

// The rows of `p` through the strip writer, cut into strips of the heights in
// `cuts` (repeated to the bottom; 0 is an empty strip), from a copy of the
// pixels whose rows are `pad` pixels longer than the picture.
Bytes EncodeInStrips(const Picture& p, const PngSettings& settings, const std::vector<int>& cuts, int pad) {
  const std::ptrdiff_t stride = p.width + pad;
  // The padding has a colour of its own, so that a writer taking it for pixels would make other
  // bytes.
  std::vector<COLORREF> padded(std::size_t(stride) * std::size_t(p.height), 0xABCDEF);
  for (int y = 0; y < p.height; ++y)
    std::memcpy(&padded[std::size_t(y * stride)], &p.pixels[std::size_t(y) * std::size_t(p.width)],
                sizeof(COLORREF) * std::size_t(p.width));
  MemorySink sink;
  auto writer = kit::picture::CreatePngWriter(sink, p.width, p.height, settings);
  EXPECT_TRUE(writer);
  // EXPECT_TRUE does not return, so a writer that could not be made is stopped here before value()
  // is used.
  if (!writer) return {};
  for (int y = 0, i = 0; y < p.height; ++i) {
    // The last strip is cut to the rows left. With {3, 0, 17} and 389 rows, 19 rounds take 380,
    // then come 3, 0 and 6. The index moves on after an empty strip too, so the loop ends as long
    // as one cut is positive.
    const int rows = std::min(cuts[std::size_t(i) % cuts.size()], p.height - y);
    EXPECT_TRUE(writer.value()->Write({padded.data() + y * stride, stride, rows}));
    y += rows;
  }
  EXPECT_TRUE(writer.value()->Finish());
  return sink.bytes;
}

TEST(PngWriter, AnyCutIntoStripsWritesTheBytesOfTheWholePicture) {
  const struct {
    const char* name;
    int width, height;
    Painter paint;
    int stripRows;  // the writer's own strips; 0: its choice
  } cases[] = {
      {"1 x 1", 1, 1, Noisy, 0},
      {"one column", 1, 333, Noisy, 16},
      {"one row", 900, 1, Gradient, 0},
      {"line art", 517, 389, LineArt, 40},
      {"the writer's own strips", 700, 1100, Noisy, 0},
      {"narrow, the window reaching back over many strips", 2, 3000, Gradient, 16},
  };
  // Against the line art's own strips of 40 rows, {40} meets each edge, {41} slips one row further
  // past each time, and {39, 1} splits every strip just before its end. The cut of 1 << 20 is the
  // whole picture at once.
  const std::vector<std::vector<int>> cuts = {{1}, {3, 0, 17}, {40}, {41}, {39, 1}, {1 << 20}, {250, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = Paint(c.width, c.height, c.paint);
    PngSettings settings;
    settings.stripRows = c.stripRows;
    const Bytes whole = Encode(p, settings);
    ExpectGoodFile(whole, p);
    for (int threads : {1, 4, 0}) {
      settings.threads = threads;
      for (const auto& cut : cuts) {
        SCOPED_TRACE(::testing::Message() << threads << " threads, strips of " << cut.front() << " rows first");
        // Lists with an even number of cuts, {39, 1} and {250, 7}, get rows padded by 5 pixels;
        // the others are packed.
        EXPECT_TRUE(EncodeInStrips(p, settings, cut, cut.size() % 2 ? 0 : 5) == whole);
      }
    }
  }
}

// Counts the writes, and any that come after the writer is gone.
class WatchingSink : public kit::picture::PngSink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override {
    if (closed) ++late;
    return true;
  }
  // Atomic, because a worker still running after the writer is gone would read this while the test
  // thread sets it.
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};
};

TEST(PngWriter, AWriterDroppedHalfWayWritesNothingMore) {
  const Picture p = Paint(400, 600, Noisy);
  PngSettings settings;
  settings.stripRows = 4;
  settings.threads = 6;
  // With strips of 4 rows these are nothing, part of a strip, exactly one, 30 strips and 3 rows,
  // and one row short of the end.
  for (int rows : {0, 1, 4, 123, 599}) {
    SCOPED_TRACE(rows);
    WatchingSink sink;
    {
      // The inner scope destroys the writer before the sink is marked closed, so that any later
      // write counts as late.
      auto writer = kit::picture::CreatePngWriter(sink, p.width, p.height, settings);
      ASSERT_TRUE(writer);
      ASSERT_TRUE(writer.value()->Write({p.pixels.data(), p.width, rows}));
      EXPECT_EQ(writer.value()->Finish().error().kind, kit::ErrorKind::BadRequest) << "rows are missing";
    }
    sink.closed = true;
    // Gives a thread left behind the time to make its write before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sink.late, 0);
  }
}

TEST(PngWriter, RowsBeyondThePictureAreRefused) {
  const Picture p = Paint(10, 10, Flat);
  MemorySink sink;
  auto writer = kit::picture::CreatePngWriter(sink, p.width, p.height);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer.value()->Write({p.pixels.data(), p.width, 6}));
  // 6 + 5 rows are one more than the 10 of the picture. The refused strip must leave the writer as
  // it was, since the same writer goes on below.
  const auto tooMany = writer.value()->Write({p.pixels.data(), p.width, 5});
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().kind, kit::ErrorKind::BadRequest);
  // Pixel 60 is the start of row 6, at 10 pixels a row; these 4 rows complete the picture.
  ASSERT_TRUE(writer.value()->Write({p.pixels.data() + 60, p.width, 4}));
  ASSERT_TRUE(writer.value()->Finish());
  ExpectGoodFile(sink.bytes, p);
}

// Accepts `room` writes, then fails as a full disk does.
class FailingSink : public kit::picture::PngSink {
 public:
  explicit FailingSink(int room) : room_(room) {}
  bool Write(const std::uint8_t*, std::size_t) override {
    ++calls;
    // The count goes up before the test, so a room of 0 fails the first write and a room of 5 the
    // sixth.
    if (calls > room_) {
      errno = ENOSPC;
      return false;
    }
    return true;
  }
  int calls = 0;

 private:
  int room_;
};

TEST(PngWriter, AFailingSinkEndsTheWriteAndIsReported) {
  const Picture p = Paint(300, 400, Noisy);
  PngSettings settings;
  settings.stripRows = 4;  // 100 strips
  settings.threads = 8;
  // Even 100 accepted writes, as many as there are strips, must not be enough for a whole file.
  for (int room : {0, 1, 5, 60, 100}) {
    SCOPED_TRACE(room);
    FailingSink sink(room);
    std::string error;
    EXPECT_FALSE(kit::picture::WritePng(sink, p.pixels.data(), p.width, p.height, settings, &error));
    // The text comes from the errno the sink set, so it has to survive the way back from the
    // failing write.
    EXPECT_EQ(error, std::strerror(ENOSPC));
    // Exactly one write fails and none follows, though 8 threads may have further strips under
    // way.
    EXPECT_EQ(sink.calls, room + 1) << "written on after the failure";
  }
}

TEST(PngWriter, AFullDeviceOrAClosedPipeIsReported) {
  const Picture p = Paint(800, 600, Noisy);
  PngSettings settings;
  settings.stripRows = 16;
  settings.threads = 4;
  {
    // Each write to this device fails with ENOSPC, as on a full disk.
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_FALSE(kit::picture::WritePng(fd, p.pixels.data(), p.width, p.height, settings, &error));
    EXPECT_EQ(error, std::strerror(ENOSPC));
    close(fd);
  }
  {
    // The reader takes the first 100 KB and goes away.
    void (*oldSignal)(int) = signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::size_t taken = 0;
    // The reader needs its own thread: the writer blocks once the pipe is full, so reading after
    // the write would never begin.
    std::thread reader([&] {
      char buffer[4096];
      while (taken < 100000) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        taken += std::size_t(n);
      }
      close(ends[0]);
    });
    std::string error;
    EXPECT_FALSE(kit::picture::WritePng(ends[1], p.pixels.data(), p.width, p.height, settings, &error));
    // Joined before `taken` is read below, as the thread changes it without a lock.
    reader.join();
    close(ends[1]);
    // SIGPIPE is ignored until here, since a write to a pipe without a reader would otherwise end
    // the process instead of failing with EPIPE.
    signal(SIGPIPE, oldSignal);
    EXPECT_EQ(error, std::strerror(EPIPE));
    // Shows that the failure came part way: the filtered rows are 1,440,600 bytes of noise, far
    // more than the reader takes.
    EXPECT_GE(taken, 100000u);
  }
}

TEST(PngWriter, NoPixelsAndBadSettingsAreRefused) {
  const COLORREF pixel = 0;
  MemorySink sink;
  std::string error;
  // Missing pixels are refused before a writer is made, unlike the sizes and the level below,
  // which are passed on to it.
  EXPECT_FALSE(kit::picture::WritePng(sink, nullptr, 1, 1, {}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(kit::picture::WritePng(sink, &pixel, 0, 1, {}, &error));
  EXPECT_FALSE(kit::picture::WritePng(sink, &pixel, 1, -1, {}, &error));
  PngSettings bad;
  bad.level = 13;
  EXPECT_FALSE(kit::picture::WritePng(sink, &pixel, 1, 1, bad, &error));
  // None of the refusals may leave even a signature in the sink.
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
