// SPDX-License-Identifier: MIT
// Pictures read a strip at a time: the pixels of gdk-pixbuf's own decoders for
// every kind of PNG and JPEG, however the rows are split, and which files are
// left to the whole-picture load.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/picture/picture_fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <cstdio>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;
using fixtures::PngChunk;
using fixtures::PngFile;
using fixtures::TempDir;
using fixtures::Utf16;

// The picture as gdk-pixbuf decodes it, alpha blended over black as the kit
// blends it (each channel times alpha, rounded, over 255).
std::vector<COLORREF> PixbufPixels(const std::string& path, int* width, int* height) {
  // On failure the result is empty and the sizes are left untouched, so callers start them at 0
  // and check them.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return {};
  *width = gdk_pixbuf_get_width(pixbuf);
  *height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) {
      const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + std::size_t(y) * stride + std::size_t(x) * channels;
      // Three channels mean no alpha, which counts as opaque and leaves the colour unchanged by
      // the blend.
      const unsigned a = channels == 4 ? p[3] : 255;
      // The 127 rounds the division to nearest: 50 at alpha 128 is (6400 + 127) / 255 = 25.
      auto over = [a](unsigned c) { return BYTE((c * a + 127) / 255); };
      pixels.push_back(RGB(over(p[0]), over(p[1]), over(p[2])));
    }
  g_object_unref(pixbuf);
  return pixels;
}

// Rows of 16-bit samples whose low bytes differ from their high ones, so that
// cutting and rounding to 8 bits give different pixels.
Bytes Deep(int samples, int row) {
  Bytes b;
  for (int i = 0; i < samples; ++i) {
    // Sample 1 of row 0 is 9973, or 0x26F5: cutting gives 0x26, while rounding to 8 bits gives
    // 0x27.
    const int v = (i * 9973 + row * 7919) & 0xFFFF;
    b += char(v >> 8);
    b += char(v);
  }
  return b;
}
// Bytes that differ along the row and from row to row, so that a shifted or repeated row shows.
// `mask` narrows the range, which makes a chosen value turn up often.
Bytes Samples(int count, int row, int mask = 0xFF) {
  Bytes b;
  for (int i = 0; i < count; ++i) b += char((i * 37 + row * 11 + 5) & mask);
  return b;
}
std::vector<Bytes> RowsOf(int height, const std::function<Bytes(int)>& row) {
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) rows.push_back(row(y));
  return rows;
}

struct FileCase {
  const char* name;
  std::function<Bytes()> bytes;  // null: written by gdk-pixbuf as `pixbufType`
  const char* pixbufType = nullptr;
  bool alpha = false;
};

TEST(PictureRows, ThePixelsAreThoseOfGdkPixbufsDecodersHoweverTheRowsAreSplit) {
  // 13 is no multiple of 2, 4 or 8, so packed rows end in a partly used byte; 11 is no multiple of
  // 4, so the last read of a four-row split is short.
  const int w = 13, h = 11;
  const FileCase cases[] = {
      {"rgb 8", [] { return PngFile(w, h, 8, 2, RowsOf(h, [](int y) { return Samples(3 * w, y); })); }},
      {"rgba 8", [] { return PngFile(w, h, 8, 6, RowsOf(h, [](int y) { return Samples(4 * w, y); })); }},
      {"rgb 16", [] { return PngFile(w, h, 16, 2, RowsOf(h, [](int y) { return Deep(3 * w, y); })); }},
      {"rgba 16", [] { return PngFile(w, h, 16, 6, RowsOf(h, [](int y) { return Deep(4 * w, y); })); }},
      {"grey 1", [] { return PngFile(w, h, 1, 0, RowsOf(h, [](int y) { return Samples((w + 7) / 8, y); })); }},
      {"grey 4", [] { return PngFile(w, h, 4, 0, RowsOf(h, [](int y) { return Samples((w + 1) / 2, y); })); }},
      {"grey 16", [] { return PngFile(w, h, 16, 0, RowsOf(h, [](int y) { return Deep(w, y); })); }},
      {"grey and alpha", [] { return PngFile(w, h, 8, 4, RowsOf(h, [](int y) { return Samples(2 * w, y); })); }},
      {"palette of 4 with transparency",
       [] {
         // Thirteen 2-bit pixels take (13 + 3) / 4 = 4 bytes. The tRNS chunk lists three alphas
         // for four colours, and PNG treats the unlisted fourth as opaque.
         return PngFile(w, h, 2, 3, RowsOf(h, [](int y) { return Samples((w + 3) / 4, y); }),
                        {PngChunk("PLTE", Bytes("\xFF\0\0\0\xFF\0\0\0\xFF\x10\x20\x30", 12)),
                         PngChunk("tRNS", Bytes("\xFF\x00\x80", 3))});
       }},
      {"grey with a transparent value",
       [] {
         // The mask leaves 16 grey values, so the transparent value 5 really occurs: the first
         // pixel of row 0 is already 5. The chunk gives it as a 16-bit number even for 8-bit
         // samples.
         return PngFile(w, h, 8, 0, RowsOf(h, [](int y) { return Samples(w, y, 0x0F); }),
                        {PngChunk("tRNS", Bytes("\0\x05", 2))});
       }},
      {"a gamma chunk",
       [] {
         return PngFile(w, h, 8, 2, RowsOf(h, [](int y) { return Samples(3 * w, y); }),
                        {PngChunk("gAMA", Bytes("\0\0\xB1\x8F", 4))});
       }},
      {"jpeg", nullptr, "jpeg"},
      {"png written by gdk-pixbuf with alpha", nullptr, "png", true},
  };
  TempDir dir;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One name serves all cases, each overwriting the last. It has no extension, so it gives no
    // hint of the format.
    const std::string path = dir / "picture";
    if (c.bytes) {
      ASSERT_TRUE(fixtures::WriteFile(path, c.bytes()));
    } else {
      ASSERT_TRUE(fixtures::WriteWithPixbuf(path, c.pixbufType, w, h, c.alpha, [](int x, int y) {
        return fixtures::Rgba{BYTE(x * 19 + y), BYTE(y * 23), BYTE(x * y * 7), BYTE(x * 20 + y * 3)};
      }));
    }
    int width = 0, height = 0;
    // Decoded afresh from the same file, so lossy JPEG is compared with what gdk-pixbuf makes of
    // those bytes and not with the painted colours.
    const std::vector<COLORREF> expected = PixbufPixels(path, &width, &height);
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);

    // The whole load goes the same way.
    IMAGE loaded;
    ASSERT_TRUE(kit::LoadPicture(&loaded, Utf16(path).c_str()));
    ASSERT_EQ(loaded.width(), w);
    EXPECT_EQ(std::vector<COLORREF>(loaded.pixels(), loaded.pixels() + w * h), expected);

    // One row, four rows and the whole height; a step of 4 reads 4, 4 and then 3 rows.
    for (const int step : {1, 4, h}) {
      SCOPED_TRACE(std::to_string(step) + " rows at a time");
      auto opened = kit::OpenPictureRows(Utf16(path).c_str());
      ASSERT_TRUE(opened);
      ASSERT_NE(opened.value(), nullptr);
      kit::PictureRows& rows = *opened.value();
      ASSERT_EQ(rows.width(), w);
      ASSERT_EQ(rows.height(), h);
      // Rows into a wider buffer: the stride is the caller's.
      const int stride = w + 3;
      // The filler marks pixels nobody wrote. Each row has three spare pixels after its 13, and
      // the one after row 0 is checked below.
      std::vector<COLORREF> buffer(std::size_t(stride) * h, 0x12345678), got;
      // The reader keeps its own place: calls take no row number and must go from top to bottom,
      // with min() holding the last one to the rows left.
      for (int y = 0; y < h; y += step) ASSERT_TRUE(rows.Read(buffer.data() + y * stride, stride, std::min(step, h - y)));
      // The spare columns are left out, and the top byte is masked off because only the three
      // colour bytes are compared.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) got.push_back(buffer[std::size_t(y) * stride + x] & 0xFFFFFF);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(buffer[w], 0x12345678u) << "a pixel beyond the row was written";
    }
  }
}

// An interlaced RGB PNG written by libpng (gdk-pixbuf writes none).
bool WriteInterlacedPng(const std::string& path, int width, int height) {
  // Returns true only when libpng finished and the file closed without error, so a half-written
  // fixture cannot pass for a good one.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  // libpng reports an error by jumping back here with a nonzero value. The block is then skipped,
  // `written` stays false and the cleanup below still runs.
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The whole picture is held at once because png_write_image goes over all the rows once for
    // each interlacing pass.
    std::vector<png_byte> rows(std::size_t(width) * 3 * std::size_t(height));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = png_byte(i * 7 + i / 13);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) pointers.push_back(rows.data() + std::size_t(y) * std::size_t(width) * 3);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first in the condition so that the file is closed in every case; it also reports
  // buffered bytes that could not be written.
  return std::fclose(file) == 0 && written;
}

// Opening has three outcomes here: a reader, a null value that leaves the file to LoadPicture, and
// an error. A cut-off file belongs to the first and fails only when its rows are read.
TEST(PictureRows, WhatTheReadersLeaveIsLoadedWholeAndWhatTheyRefuseIsTold) {
  TempDir dir;
  auto paint = [](int x, int y) { return fixtures::Rgba{BYTE(x), BYTE(y), 9}; };
  ASSERT_TRUE(fixtures::WriteWithPixbuf(dir / "p.bmp", "bmp", 5, 4, false, paint));
  // Only the signature is right, so the content is recognised as PNG but has no header to read
  // rows by.
  ASSERT_TRUE(fixtures::WriteFile(dir / "noise.png", "\x89PNG\r\n\x1a\n but nothing after"));
  ASSERT_TRUE(fixtures::WriteWithPixbuf(dir / "ok.jpg", "jpeg", 400, 300, false, [](int x, int y) {
    return fixtures::Rgba{BYTE(x * 7 ^ y * 13), BYTE(y * 5), BYTE(x * y)};
  }));
  const Bytes whole = fixtures::ReadFile(dir / "ok.jpg");
  ASSERT_TRUE(fixtures::WriteFile(dir / "cut.jpg", whole.substr(0, whole.size() / 2)));
  // 50000 x 50000 is 2.5 billion pixels, more than a signed 32-bit count holds. The header alone
  // has to settle it, as the file has no rows.
  ASSERT_TRUE(fixtures::WriteFile(dir / "big.png", PngFile(50000, 50000, 8, 2, {})));

  ASSERT_TRUE(WriteInterlacedPng(dir / "interlaced.png", 23, 17));
  for (const char* name : {"p.bmp", "noise.png", "interlaced.png"}) {
    SCOPED_TRACE(name);
    auto opened = kit::OpenPictureRows(Utf16(dir / name).c_str());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value(), nullptr) << "left to the whole-picture load";
  }
  // What is left to the whole load still loads, as gdk-pixbuf decodes it.
  int width = 0, height = 0;
  // The reference comes from gdk-pixbuf, so the test doesn't depend on how the fixture computes
  // its colours.
  const std::vector<COLORREF> interlaced = PixbufPixels(dir / "interlaced.png", &width, &height);
  IMAGE loaded;
  ASSERT_TRUE(kit::LoadPicture(&loaded, Utf16(dir / "interlaced.png").c_str()));
  ASSERT_EQ(loaded.width(), 23);
  ASSERT_EQ(loaded.height(), 17);
  EXPECT_EQ(std::vector<COLORREF>(loaded.pixels(), loaded.pixels() + 23 * 17), interlaced);

  struct Refused {
    std::string path;
    kit::ErrorKind kind;
  } refused[] = {
      {dir / "missing.jpg", kit::ErrorKind::CannotOpen},
      {dir.path(), kit::ErrorKind::CannotOpen},
      // Past the pixel count any picture may have, whatever the memory.
      {dir / "big.png", kit::ErrorKind::TooLarge},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.path);
    auto opened = kit::OpenPictureRows(Utf16(r.path).c_str());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, r.kind);
  }

  // A file cut off is found out by the rows that are not there.
  auto cut = kit::OpenPictureRows(Utf16(dir / "cut.jpg").c_str());
  // The first half of the file still holds the header, so opening succeeds and gives the size; the
  // missing data shows only in Read.
  ASSERT_TRUE(cut);
  ASSERT_NE(cut.value(), nullptr);
  std::vector<COLORREF> rows(400 * 300);
  EXPECT_FALSE(cut.value()->Read(rows.data(), 400, 300));
}

}  // namespace
