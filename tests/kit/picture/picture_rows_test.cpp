// SPDX-License-Identifier: MIT
// Pictures read a strip at a time: the pixels of gdk-pixbuf's own decoders for
// every kind of PNG and JPEG, however the rows are split, and which files are
// left to the whole-picture load.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/picture/picture_fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kit/picture/jpeg/jpeg.h"
#include "support/address_space.h"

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

void Put(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
}

// A BMP: `rows` of raw pixel bytes top first (unpadded), stored bottom-up
// unless `topDown`; a palette of {r, g, b}; colour masks after a 40-byte
// header, or inside a larger one.
struct BmpLayout {
  int width, height, bits;
  std::vector<Bytes> rows;
  std::vector<fixtures::Rgba> palette = {};
  bool topDown = false;
  std::vector<std::uint32_t> masks = {};  // BI_BITFIELDS
  int headerSize = 40;
  int gap = 0;  // bytes between the palette and the rows
};
Bytes BmpFile(const BmpLayout& b) {
  const std::size_t stride = (std::size_t(b.width) * b.bits + 31) / 32 * 4;
  Bytes data;
  for (int i = 0; i < b.height; ++i) {
    Bytes row = b.rows[std::size_t(b.topDown ? i : b.height - 1 - i)];
    row.resize(stride, '\0');
    data += row;
  }
  Bytes info;
  Put(info, std::uint32_t(b.headerSize), 4);
  Put(info, std::uint32_t(b.width), 4);
  Put(info, std::uint32_t(b.topDown ? -b.height : b.height), 4);
  Put(info, 1, 2);
  Put(info, std::uint32_t(b.bits), 2);
  Put(info, b.masks.empty() ? 0 : 3, 4);
  Put(info, std::uint32_t(data.size()), 4);
  Put(info, 2835, 4);
  Put(info, 2835, 4);
  Put(info, std::uint32_t(b.palette.size()), 4);
  Put(info, 0, 4);
  if (b.headerSize > 40)
    for (std::size_t i = 0; i < 4; ++i) Put(info, i < b.masks.size() ? b.masks[i] : 0, 4);
  info.resize(std::size_t(b.headerSize), '\0');
  if (b.headerSize == 40)
    for (std::uint32_t m : b.masks) Put(info, m, 4);
  for (const fixtures::Rgba& c : b.palette) info += Bytes{char(c.b), char(c.g), char(c.r), '\0'};
  info += Bytes(std::size_t(b.gap), '\0');
  Bytes out = "BM";
  Put(out, std::uint32_t(14 + info.size() + data.size()), 4);
  Put(out, 0, 4);
  Put(out, std::uint32_t(14 + info.size()), 4);
  return out + info + data;
}

// A TIFF written by libtiff: `samples` per pixel of `bits` each, in strips
// of `rowsPerStrip` rows or in tiles of `tile` x `tile`.
struct TiffLayout {
  int width, height, samples, bits, photometric;
  int rowsPerStrip = 0, tile = 0;
  int compression = COMPRESSION_NONE;
  int extra = -1;  // EXTRASAMPLE_* for the last sample
  int planar = PLANARCONFIG_CONTIG;
};
bool WriteTiff(const std::string& path, const TiffLayout& t) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(t.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(t.height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(t.samples));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(t.bits));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(t.photometric));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t(t.planar));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(t.compression));
  if (t.extra >= 0) {
    const std::uint16_t extra = std::uint16_t(t.extra);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (t.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<std::uint16_t> r(1u << t.bits), g(r.size()), b(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      r[i] = std::uint16_t(i * 4099 % 65536);
      g[i] = std::uint16_t(65535 - i * 257);
      b[i] = std::uint16_t(i * 31337 % 65536);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  const int planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
  const int perPlane = t.planar == PLANARCONFIG_SEPARATE ? 1 : t.samples;
  auto sample = [&](int x, int y, int s) { return unsigned(x * 37 + y * 101 + s * 71 + (x * y) % 13) * 2654435761u >> 16; };
  auto pack = [&](int x0, int w, int y, int plane, Bytes& out) {
    std::uint32_t acc = 0;
    int have = 0;
    for (int x = x0; x < x0 + w; ++x)
      for (int s = 0; s < perPlane; ++s) {
        const unsigned v = sample(x, y, plane + s);
        if (t.bits == 16) {
          out += char(v & 0xFF);
          out += char(v >> 8);
          continue;
        }
        acc = acc << t.bits | (v & ((1u << t.bits) - 1));
        have += t.bits;
        if (have == 8) out += char(acc), acc = 0, have = 0;
      }
    if (have) out += char(acc << (8 - have));
  };
  bool ok = true;
  if (t.tile) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(t.tile));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(t.tile));
    for (int plane = 0; plane < planes; ++plane)
      for (int ty = 0; ty < t.height; ty += t.tile)
        for (int tx = 0; tx < t.width; tx += t.tile) {
          Bytes tile;
          for (int y = ty; y < ty + t.tile; ++y) pack(tx, t.tile, y, plane, tile);
          ok = ok && TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(plane)),
                                            tile.data(), tmsize_t(tile.size())) > 0;
        }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(t.rowsPerStrip ? t.rowsPerStrip : t.height));
    for (int plane = 0; plane < planes; ++plane)
      for (int y = 0; y < t.height; ++y) {
        Bytes row;
        pack(0, t.width, y, plane, row);
        ok = ok && TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), std::uint16_t(plane)) == 1;
      }
  }
  TIFFClose(tiff);
  return ok;
}

// A JPEG written by libjpeg in several scans (progressive).
bool WriteProgressiveJpeg(const std::string& path, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(std::size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[std::size_t(x) * 3] = JSAMPLE(x * 7 ^ y * 3);
      row[std::size_t(x) * 3 + 1] = JSAMPLE(y * 5 + x);
      row[std::size_t(x) * 3 + 2] = JSAMPLE(x * y);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

Bytes Repeat(int count, const std::function<char(int)>& byte) {
  Bytes b;
  for (int i = 0; i < count; ++i) b += byte(i);
  return b;
}

struct FileCase {
  const char* name;
  std::function<Bytes()> bytes;  // null: written by `write`, or by gdk-pixbuf as `pixbufType`
  const char* pixbufType = nullptr;
  bool alpha = false;
  std::function<bool(const std::string&)> write = nullptr;
  int width = 13, height = 11;
};

Bytes Bmp(int bits, bool topDown = false, std::vector<fixtures::Rgba> palette = {}, std::vector<std::uint32_t> masks = {},
          int headerSize = 40, int width = 13, int height = 11) {
  const int rowBytes = (width * bits + 7) / 8;
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) rows.push_back(Repeat(rowBytes, [y](int i) { return char(i * 29 + y * 7 + 3); }));
  return BmpFile({width, height, bits, rows, std::move(palette), topDown, std::move(masks), headerSize});
}
std::vector<fixtures::Rgba> Palette(int count) {
  std::vector<fixtures::Rgba> p;
  for (int i = 0; i < count; ++i) p.push_back({BYTE(i * 41), BYTE(255 - i * 13), BYTE(i * i)});
  return p;
}
std::function<bool(const std::string&)> Tiff(TiffLayout layout) {
  return [layout](const std::string& path) { return WriteTiff(path, layout); };
}

TEST(PictureRows, ThePixelsAreThoseOfGdkPixbufsDecodersHoweverTheRowsAreSplit) {
  constexpr int w = 13, h = 11;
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
         return PngFile(w, h, 2, 3, RowsOf(h, [](int y) { return Samples((w + 3) / 4, y); }),
                        {PngChunk("PLTE", Bytes("\xFF\0\0\0\xFF\0\0\0\xFF\x10\x20\x30", 12)),
                         PngChunk("tRNS", Bytes("\xFF\x00\x80", 3))});
       }},
      {"grey with a transparent value",
       [] {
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
      {"progressive jpeg", nullptr, nullptr, false, [](const std::string& p) { return WriteProgressiveJpeg(p, w, h); }},
      {"jpeg with damaged data libjpeg gets past", nullptr, nullptr, false,
       [](const std::string& p) {
         if (!fixtures::WriteWithPixbuf(p, "jpeg", w, h, false, [](int x, int y) {
               return fixtures::Rgba{BYTE(x * 19 + y), BYTE(y * 23), BYTE(x * y * 7)};
             }))
           return false;
         Bytes b = fixtures::ReadFile(p);
         const std::size_t scan = b.find("\xFF\xDA");
         if (scan == Bytes::npos || scan + 40 > b.size()) return false;
         b[scan + 30] = '\xFF';
         b[scan + 31] = '\xD3';  // a restart marker where none belongs
         return fixtures::WriteFile(p, b);
       }},
      {"bmp 24-bit", [] { return Bmp(24); }},
      {"bmp 24-bit top-down", [] { return Bmp(24, true); }},
      {"bmp 32-bit, the fourth byte not alpha", [] { return Bmp(32); }},
      {"bmp 16-bit 5-5-5", [] { return Bmp(16); }},
      {"bmp 16-bit 5-6-5 masks", [] { return Bmp(16, false, {}, {0xF800, 0x07E0, 0x001F}); }},
      {"bmp 16-bit 4-4-4 masks", [] { return Bmp(16, false, {}, {0x0F00, 0x00F0, 0x000F}); }},
      {"bmp 32-bit masks in another order", [] { return Bmp(32, false, {}, {0xFF, 0xFF00, 0xFF0000}); }},
      {"bmp 32-bit 10-bit masks", [] { return Bmp(32, false, {}, {0x3FF00000, 0x000FFC00, 0x3FF}); }},
      {"bmp 8-bit palette, indices beyond it", [] { return Bmp(8, false, Palette(200)); }},
      {"bmp 8-bit palette top-down", [] { return Bmp(8, true, Palette(256)); }},
      {"bmp 4-bit palette", [] { return Bmp(4, false, Palette(16)); }},
      {"bmp 1-bit palette", [] { return Bmp(1, false, Palette(2)); }},
      {"bmp with a version 5 header", [] { return Bmp(24, false, {}, {}, 124); }},
      {"bmp 1 x 1", [] { return Bmp(24, false, {}, {}, 40, 1, 1); }, nullptr, false, nullptr, 1, 1},
      {"bmp written by gdk-pixbuf", nullptr, "bmp"},
      {"tiff rgb in strips of 3 rows", nullptr, nullptr, false, Tiff({w, h, 3, 8, PHOTOMETRIC_RGB, 3})},
      {"tiff rgb in one strip, deflated", nullptr, nullptr, false,
       Tiff({w, h, 3, 8, PHOTOMETRIC_RGB, 0, 0, COMPRESSION_ADOBE_DEFLATE})},
      {"tiff rgb with lzw", nullptr, nullptr, false, Tiff({w, h, 3, 8, PHOTOMETRIC_RGB, 4, 0, COMPRESSION_LZW})},
      {"tiff rgba, unassociated alpha", nullptr, nullptr, false,
       Tiff({w, h, 4, 8, PHOTOMETRIC_RGB, 5, 0, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA})},
      {"tiff rgba, associated alpha", nullptr, nullptr, false,
       Tiff({w, h, 4, 8, PHOTOMETRIC_RGB, 5, 0, COMPRESSION_NONE, EXTRASAMPLE_ASSOCALPHA})},
      {"tiff grey", nullptr, nullptr, false, Tiff({w, h, 1, 8, PHOTOMETRIC_MINISBLACK, 2})},
      {"tiff 1-bit white is zero", nullptr, nullptr, false, Tiff({w, h, 1, 1, PHOTOMETRIC_MINISWHITE, 2})},
      {"tiff 4-bit palette", nullptr, nullptr, false, Tiff({w, h, 1, 4, PHOTOMETRIC_PALETTE, 3})},
      {"tiff 16-bit rgb", nullptr, nullptr, false, Tiff({w, h, 3, 16, PHOTOMETRIC_RGB, 2})},
      {"tiff planes apart", nullptr, nullptr, false,
       Tiff({w, h, 3, 8, PHOTOMETRIC_RGB, 4, 0, COMPRESSION_NONE, -1, PLANARCONFIG_SEPARATE})},
      {"tiff in tiles", nullptr, nullptr, false, Tiff({40, 35, 3, 8, PHOTOMETRIC_RGB, 0, 16}), 40, 35},
      {"tiff 1 x 1", nullptr, nullptr, false, Tiff({1, 1, 3, 8, PHOTOMETRIC_RGB}), 1, 1},
      {"tiff written by gdk-pixbuf", nullptr, "tiff"},
  };
  TempDir dir;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "picture";
    if (c.bytes) {
      ASSERT_TRUE(fixtures::WriteFile(path, c.bytes()));
    } else if (c.write) {
      ASSERT_TRUE(c.write(path));
    } else {
      ASSERT_TRUE(fixtures::WriteWithPixbuf(path, c.pixbufType, c.width, c.height, c.alpha, [](int x, int y) {
        return fixtures::Rgba{BYTE(x * 19 + y), BYTE(y * 23), BYTE(x * y * 7), BYTE(x * 20 + y * 3)};
      }));
    }
    int width = 0, height = 0;
    const std::vector<COLORREF> expected = PixbufPixels(path, &width, &height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);

    // The whole load goes the same way.
    IMAGE loaded;
    const auto load = kit::LoadPicture(&loaded, Utf16(path).c_str());
    ASSERT_TRUE(load) << load.error().detail;
    ASSERT_EQ(loaded.width(), c.width);
    EXPECT_EQ(std::vector<COLORREF>(loaded.pixels(), loaded.pixels() + c.width * c.height), expected);

    for (const int step : {1, 4, c.height}) {
      SCOPED_TRACE(std::to_string(step) + " rows at a time");
      auto opened = kit::OpenPictureRows(Utf16(path).c_str());
      ASSERT_TRUE(opened);
      ASSERT_NE(opened.value(), nullptr);
      kit::PictureRows& rows = *opened.value();
      ASSERT_EQ(rows.width(), c.width);
      ASSERT_EQ(rows.height(), c.height);
      // Rows into a wider buffer: the stride is the caller's.
      const int stride = c.width + 3;
      std::vector<COLORREF> buffer(std::size_t(stride) * c.height, 0x12345678), got;
      for (int y = 0; y < c.height; y += step) {
        const auto read = rows.Read(buffer.data() + y * stride, stride, std::min(step, c.height - y));
        ASSERT_TRUE(read) << read.error().detail;
      }
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) got.push_back(buffer[std::size_t(y) * stride + x] & 0xFFFFFF);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(buffer[c.width], 0x12345678u) << "a pixel beyond the row was written";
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

TEST(PictureRows, WhatTheReadersLeaveIsLoadedWholeAndWhatTheyRefuseIsTold) {
  TempDir dir;
  auto paint = [](int x, int y) { return fixtures::Rgba{BYTE(x), BYTE(y), 9}; };
  (void)paint;
  // Colour masks in a larger header: gdk-pixbuf reads those its own way.
  ASSERT_TRUE(fixtures::WriteFile(dir / "p.bmp", Bmp(32, false, {}, {0xFF0000, 0xFF00, 0xFF, 0}, 108)));
  ASSERT_TRUE(fixtures::WriteFile(dir / "noise.png", "\x89PNG\r\n\x1a\n but nothing after"));
  ASSERT_TRUE(fixtures::WriteWithPixbuf(dir / "ok.jpg", "jpeg", 400, 300, false, [](int x, int y) {
    return fixtures::Rgba{BYTE(x * 7 ^ y * 13), BYTE(y * 5), BYTE(x * y)};
  }));
  const Bytes whole = fixtures::ReadFile(dir / "ok.jpg");
  ASSERT_TRUE(fixtures::WriteFile(dir / "cut.jpg", whole.substr(0, whole.size() / 2)));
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
      {dir / "missing.jpg", kit::ErrorKind::NotFound},
      {dir.path(), kit::ErrorKind::IsAFolder},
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
  ASSERT_TRUE(cut);
  ASSERT_NE(cut.value(), nullptr);
  std::vector<COLORREF> rows(400 * 300);
  const auto read = cut.value()->Read(rows.data(), 400, 300);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, kit::ErrorKind::CutOff);
  EXPECT_EQ(read.error().figures[1], 300) << "the rows in all";
  EXPECT_LT(read.error().figures[0], 300) << "the rows there";
  // And so it stays: nothing more is read of it.
  EXPECT_FALSE(cut.value()->Read(rows.data(), 400, 1));
}

// Files cut off or damaged are told at once, by the strip readers, in the
// words of the whole load, which says the same without reading them again.
TEST(PictureRows, FilesCutOffAreToldAtOnceInTheWholeLoadsWords) {
  TempDir dir;
  constexpr int w = 40, h = 30;
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
  } cases[] = {
      {"bmp bottom-up", [](const std::string& p) { return fixtures::WriteFile(p, Bmp(24, false, {}, {}, 40, w, h)); }},
      {"bmp top-down", [](const std::string& p) { return fixtures::WriteFile(p, Bmp(24, true, {}, {}, 40, w, h)); }},
      {"progressive jpeg", [](const std::string& p) { return WriteProgressiveJpeg(p, w, h); }},
      {"png", [](const std::string& p) {
         return fixtures::WriteWithPixbuf(p, "png", w, h, false, [](int x, int y) { return fixtures::Rgba{BYTE(x * y), BYTE(x), BYTE(y * 9)}; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "cut";
    ASSERT_TRUE(c.write(path));
    const Bytes whole = fixtures::ReadFile(path);
    ASSERT_TRUE(fixtures::WriteFile(path, whole.substr(0, whole.size() * 2 / 3)));
    IMAGE image;
    const auto loaded = kit::LoadPicture(&image, Utf16(path).c_str());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, kit::ErrorKind::CutOff);
    EXPECT_EQ(loaded.error().figures[1], h);
    EXPECT_EQ(image.width(), 0);
    auto opened = kit::OpenPictureRows(Utf16(path).c_str());
    std::optional<kit::Error> error;
    if (!opened) error = opened.error();
    if (opened) {
      ASSERT_NE(opened.value(), nullptr) << "left to the whole load";
      std::vector<COLORREF> rows(std::size_t(w) * h);
      auto read = opened.value()->Read(rows.data(), w, h);
      ASSERT_FALSE(read);
      error = read.error();
    }
    EXPECT_EQ(error->kind, loaded.error().kind);
    EXPECT_EQ(error->figures[0], loaded.error().figures[0]);
    EXPECT_EQ(error->figures[1], loaded.error().figures[1]);
  }
}

// A multi-scan JPEG keeps every coefficient while it decodes: that is
// asked of the memory before the first row, by the stream and the load.
TEST(PictureRows, AProgressiveJpegsCoefficientsMustFitInTheMemoryFree) {
  // 4:2:0 (2 x 2, 1 x 1, 1 x 1) and grey, sizes on and off the blocks.
  const std::pair<int, int> yuv[] = {{2, 2}, {1, 1}, {1, 1}}, grey[] = {{1, 1}};
  struct Sizes {
    long long width, height;
    std::span<const std::pair<int, int>> samples;
    std::uint64_t coefficients;
  } sizes[] = {
      // Luma in blocks of 16 x 16 pixels rounded up; chroma one block per 16 x 16.
      {16, 16, yuv, (2 * 2 + 1 + 1) * 128},
      {17, 16, yuv, (4 * 2 + 2 + 2) * 128},
      {12000, 8000, yuv, (1500 * 1000 + 750 * 500 * 2) * 128ull},
      {9, 9, grey, 4 * 128},
  };
  for (const Sizes& s : sizes) {
    const std::uint64_t need = kit::picture::MultiScanBytes(s.width, s.height, s.samples);
    EXPECT_GE(need, s.coefficients) << s.width << " x " << s.height;
    EXPECT_LE(need, s.coefficients + std::uint64_t(s.width) * 512 + (2u << 20)) << s.width << " x " << s.height;
  }

  TempDir dir;
  const std::string path = dir / "progressive.jpg";
  ASSERT_TRUE(WriteProgressiveJpeg(path, 800, 600));
  const std::uint64_t need = kit::picture::MultiScanBytes(800, 600, yuv);
  const std::uint64_t pixels = 800 * 600 * 6;
  struct Memory {
    std::uint64_t bytes;
    bool streams, loads;
  } memories[] = {
      {need - 1, false, false},
      // The whole load asks 6 bytes a pixel beside it; the stream a fixed
      // room for its strips and the libraries (64 MB), whatever the size.
      {need + 2 * pixels, false, true},
      {need + (64 << 20), true, true},
      {need + pixels - 1, false, false},
  };
  for (const Memory& m : memories) {
    SCOPED_TRACE(m.bytes);
    setenv("TEXTFX_AVAILABLE_MEMORY", std::to_string(m.bytes).c_str(), 1);
    auto opened = kit::OpenPictureRows(Utf16(path).c_str());
    IMAGE image;
    const auto loaded = kit::LoadPicture(&image, Utf16(path).c_str());
    unsetenv("TEXTFX_AVAILABLE_MEMORY");
    EXPECT_EQ(bool(opened), m.streams);
    if (!opened) {
      EXPECT_EQ(opened.error().kind, kit::ErrorKind::TooLarge);
      EXPECT_EQ(opened.error().figures[0], 800);
      EXPECT_EQ(opened.error().figures[1], 600);
    }
    EXPECT_EQ(bool(loaded), m.loads);
    if (!loaded) {
      EXPECT_EQ(loaded.error().kind, kit::ErrorKind::TooLarge);
      EXPECT_EQ(loaded.error().figures[0], 800);
      EXPECT_EQ(loaded.error().figures[1], 600);
    }
  }
}

}  // namespace

// libtiff reads a compressed strip whole before its rows: one strip for the
// whole picture (as gdk-pixbuf writes it) is memory the stream must have.
TEST(PictureRows, ATiffsLargestCompressedStripMustFitInTheMemoryFree) {
  TempDir dir;
  const std::string path = dir / "one-strip.tiff";
  ASSERT_TRUE(WriteTiff(path, {400, 300, 3, 8, PHOTOMETRIC_RGB, 0, 0, COMPRESSION_ADOBE_DEFLATE}));
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  const std::uint64_t strip = TIFFGetStrileByteCount(tiff, 0);
  TIFFClose(tiff);
  ASSERT_GT(strip, 100000u) << "the fixture's strip should be large";
  const std::uint64_t stream = std::uint64_t(64) << 20;  // the stream's own room
  for (const std::uint64_t memory : {stream + strip / 2, stream + strip + 4096}) {
    SCOPED_TRACE(memory);
    setenv("TEXTFX_AVAILABLE_MEMORY", std::to_string(memory).c_str(), 1);
    auto opened = kit::OpenPictureRows(Utf16(path).c_str());
    unsetenv("TEXTFX_AVAILABLE_MEMORY");
    EXPECT_EQ(bool(opened), memory > stream + strip);
    if (!opened) {
      EXPECT_EQ(opened.error().kind, kit::ErrorKind::TooLarge);
    }
  }
}

namespace {

// Bytes written into a pipe by a thread of its own, in small pieces, while
// the reader reads its other end as /proc/self/fd/N.
class PipeWriter {
 public:
  explicit PipeWriter(Bytes bytes) {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      // A reader that stops early makes the write fail (EPIPE), not the process end.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fds_[1], bytes.data() + at, std::min<std::size_t>(4000, bytes.size() - at));
        if (n <= 0) break;  // the reader has gone
        at += std::size_t(n);
      }
      close(fds_[1]);
    });
  }
  ~PipeWriter() {
    // A reader that stops early leaves the writer blocked: closing our end frees it.
    if (fds_[0] >= 0) close(fds_[0]);
    if (writer_.joinable()) writer_.join();
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

}  // namespace

// A picture in a pipe is read once, in order: the strip readers stream what
// needs no seeking and take the rest into memory first; gdk-pixbuf's formats
// load too. The pixels are those of the same file read from the disk.
TEST(PictureRows, PicturesInAPipeGiveThePixelsOfTheSameFile) {
  TempDir dir;
  constexpr int w = 37, h = 21;
  auto paint = [](int x, int y) { return fixtures::Rgba{BYTE(x * 7 + y), BYTE(y * 11), BYTE(x * y), BYTE(x * 6)}; };
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
    bool streams;  // OpenPictureRows gives the table's reader (else gdk-pixbuf's whole picture)
  } cases[] = {
      {"jpeg", [&](const std::string& p) { return fixtures::WriteWithPixbuf(p, "jpeg", w, h, false, paint); }, true},
      {"progressive jpeg", [](const std::string& p) { return WriteProgressiveJpeg(p, w, h); }, true},
      {"png", [&](const std::string& p) { return fixtures::WriteWithPixbuf(p, "png", w, h, true, paint); }, true},
      {"interlaced png", [](const std::string& p) { return WriteInterlacedPng(p, w, h); }, false},
      {"bmp top-down", [](const std::string& p) { return fixtures::WriteFile(p, Bmp(24, true, {}, {}, 40, w, h)); }, true},
      {"bmp bottom-up, read into memory", [](const std::string& p) { return fixtures::WriteFile(p, Bmp(8, false, Palette(256), {}, 40, w, h)); }, true},
      {"tiff, read into memory", [](const std::string& p) { return WriteTiff(p, {w, h, 3, 8, PHOTOMETRIC_RGB, 5}); }, true},
      // Read into memory for the strip reader, which leaves it to gdk-pixbuf: the pipe is not read again.
      {"bmp bottom-up with a gap before its rows, gdk-pixbuf's from memory", [](const std::string& p) {
         std::vector<Bytes> rows;
         for (int y = 0; y < h; ++y) rows.push_back(Repeat(w * 3, [y](int i) { return char(i * 29 + y * 7 + 3); }));
         return fixtures::WriteFile(p, BmpFile({w, h, 24, rows, {}, false, {}, 40, 8}));
       }, false},
      {"ico, gdk-pixbuf's", [&](const std::string& p) { return fixtures::WriteWithPixbuf(p, "ico", 32, 32, true, paint); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "picture";
    ASSERT_TRUE(c.write(path));
    IMAGE fromFile;
    ASSERT_TRUE(kit::LoadPicture(&fromFile, Utf16(path).c_str()));
    const std::vector<COLORREF> expected(fromFile.pixels(), fromFile.pixels() + fromFile.width() * fromFile.height());
    const Bytes bytes = fixtures::ReadFile(path);
    {
      PipeWriter pipe(bytes);
      IMAGE loaded;
      const auto load = kit::LoadPicture(&loaded, Utf16(pipe.path()).c_str());
      ASSERT_TRUE(load) << load.error().detail;
      ASSERT_EQ(loaded.width(), fromFile.width());
      EXPECT_EQ(std::vector<COLORREF>(loaded.pixels(), loaded.pixels() + expected.size()), expected);
    }
    PipeWriter pipe(bytes);
    auto opened = kit::OpenPictureRows(Utf16(pipe.path()).c_str());
    ASSERT_TRUE(opened) << opened.error().detail;
    ASSERT_NE(opened.value(), nullptr) << "a pipe cannot be read again";
    kit::PictureRows& rows = *opened.value();
    ASSERT_EQ(rows.width(), fromFile.width());
    std::vector<COLORREF> got(expected.size());
    for (int y = 0; y < rows.height(); y += 4) {
      const auto read = rows.Read(got.data() + std::size_t(y) * rows.width(), rows.width(), std::min(4, rows.height() - y));
      ASSERT_TRUE(read) << read.error().detail;
    }
    for (COLORREF& p : got) p &= 0xFFFFFF;
    EXPECT_EQ(got, expected);
  }

  // What must be read whole first is refused where it does not fit.
  const std::string big = dir / "big.tiff";
  ASSERT_TRUE(WriteTiff(big, {300, 200, 3, 8, PHOTOMETRIC_RGB, 8}));
  PipeWriter pipe(fixtures::ReadFile(big));
  setenv("TEXTFX_AVAILABLE_MEMORY", std::to_string((16 << 20) + 100000).c_str(), 1);
  auto opened = kit::OpenPictureRows(Utf16(pipe.path()).c_str());
  unsetenv("TEXTFX_AVAILABLE_MEMORY");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, kit::ErrorKind::TooLarge);
  EXPECT_EQ(opened.error().figures[0], 0) << "refused before its size is read: it must be in memory whole first";
}

namespace {

// What a child process tells by its exit status.
enum Outcome { kRead = 0, kOtherError = 1, kNoRoom = 2, kOutOfMemory = 3, kThrown = 4, kGlibAborted = 5 };

int OutcomeOf(const kit::ErrorOr<void>& result) {
  if (!result.is_error()) return kRead;
  const kit::ErrorKind kind = result.error().kind;
  return kind == kit::ErrorKind::OutOfMemory || kind == kit::ErrorKind::TooLarge ||
                 kind == kit::ErrorKind::TooLargeToSave
             ? kOutOfMemory
             : kOtherError;
}

// In a child with `room` bytes of address space to spare: the picture read
// strip by strip and whole, then saved in each format. An exception out of
// the kit ends the child with kThrown.
[[noreturn]] void ReadAndSaveWithRoomFor(const std::u16string& path, const std::vector<std::u16string>& saves,
                                         IMAGE& picture, std::vector<COLORREF>& row, long room) noexcept {
  // Large blocks mapped on their own and the free heap given back, so that
  // the room is what the process really has.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  malloc_trim(0);
  std::set_terminate([] { std::_Exit(kThrown); });
  if (!LimitAddressSpaceToRoomFor(room)) std::_Exit(kNoRoom);
  int worst = kRead;
  auto note = [&worst](const kit::ErrorOr<void>& result) {
    const int outcome = OutcomeOf(result);
    if (outcome != kRead && (worst == kRead || outcome == kOtherError)) worst = outcome;
  };
  {
    auto opened = kit::OpenPictureRows(path.c_str());
    if (!opened) {
      note(opened.release_error());
    } else if (opened.value()) {
      note(opened.value()->Read(row.data(), 0, 1));
    }
  }
  {
    IMAGE loaded;
    note(kit::LoadPicture(&loaded, path.c_str()));
  }
  for (const std::u16string& save : saves) note(kit::SavePicture(save.c_str(), &picture));
  std::_Exit(worst);
}

}  // namespace

// However little memory is left, reading and saving tell the want of it as
// OutOfMemory: no std::bad_alloc gets out of the kit. Each rung of the
// ladder gives the process a little more room than the last, so that every
// allocation on the way fails on some rung.
TEST(PictureRows, AnAllocationThatFailsIsToldAsTheWantOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit and the address sanitizer do not mix";
#endif
  TempDir dir;
  const std::string path = dir / "wide.png";
  constexpr int kWidth = 1000000;  // libpng's widest by default: 3 MB a row
  ASSERT_TRUE(fixtures::WriteFile(path, PngFile(kWidth, 2, 8, 2, RowsOf(2, [](int y) { return Samples(kWidth * 3, y); }))));
  IMAGE picture{1500, 700};
  ASSERT_NE(picture.pixels(), nullptr);
  std::vector<COLORREF> row(kWidth);
  const std::u16string wide = Utf16(path);
  std::vector<std::u16string> saves;
  for (const char* extension : {".png", ".bmp", ".jpg", ".tif"}) saves.push_back(Utf16(dir / "saved") + Utf16(extension));
  const std::string told = dir / "stderr.txt";
  int outcomes[6] = {};
  constexpr long kStep = 256 << 10, kMost = 40l << 20;
  for (long room = 0; room <= kMost; room += kStep) {
    SCOPED_TRACE(room);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // What the child says goes to a file, read below: GLib's last words
      // belong to the rungs it ends, not to the log of a passing test.
      const int said = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (said < 0 || dup2(said, STDERR_FILENO) < 0) std::_Exit(kOtherError);
      ReadAndSaveWithRoomFor(wide, saves, picture, row, room);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // GLib ends the process where its own allocations fail (g_malloc's
    // rule, out of the kit's hands), and says so; any other signal is a
    // fault, and a child that ends otherwise says nothing.
    const bool glibAborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    ASSERT_TRUE(WIFEXITED(status) || glibAborted) << "ended by signal " << WTERMSIG(status);
    const std::string stderrText = fixtures::ReadFile(told);
    if (glibAborted) {
      EXPECT_NE(stderrText.find("failed to allocate"), std::string::npos) << stderrText;
    } else {
      EXPECT_EQ(stderrText, "");
    }
    const int outcome = glibAborted ? kGlibAborted : WEXITSTATUS(status);
    ASSERT_TRUE(outcome == kRead || outcome == kOutOfMemory || outcome == kGlibAborted) << "outcome " << outcome;
    ++outcomes[outcome];
    if (room == kMost) {
      EXPECT_EQ(outcome, kRead) << "the most room should be enough for all of it";
    }
  }
  EXPECT_GT(outcomes[kOutOfMemory], 0);
}

// A tiled TIFF cut short by another process while it is read gives its
// pixels as they were when it was opened, or an error: never a signal.
TEST(PictureRows, ATiledTiffCutShortWhileItIsReadIsNoSignal) {
  TempDir dir;
  const std::string path = dir / "tiles.tiff";
  constexpr int kSide = 512;
  ASSERT_TRUE(WriteTiff(path, {kSide, kSide, 3, 8, PHOTOMETRIC_RGB, 0, 64}));
  int width = 0, height = 0;
  const std::vector<COLORREF> expected = PixbufPixels(path, &width, &height);
  ASSERT_EQ(width, kSide);
  for (const off_t cut : {off_t(0), off_t(4096), off_t(kSide * kSide)}) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(WriteTiff(path, {kSide, kSide, 3, 8, PHOTOMETRIC_RGB, 0, 64}));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto opened = kit::OpenPictureRows(Utf16(path).c_str());
      if (!opened || !opened.value()) std::_Exit(3);
      if (truncate(path.c_str(), cut) != 0) std::_Exit(4);
      std::vector<COLORREF> pixels(std::size_t(kSide) * kSide);
      const kit::ErrorOr<void> read = opened.value()->Read(pixels.data(), kSide, kSide);
      if (!read.is_error()) std::_Exit(pixels == expected ? 0 : 5);
      const kit::ErrorKind kind = read.error().kind;
      std::_Exit(kind == kit::ErrorKind::NotAPicture || kind == kit::ErrorKind::CannotOpen ? 1 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << "outcome " << WEXITSTATUS(status);
  }
}
