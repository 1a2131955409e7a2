// SPDX-License-Identifier: MIT
#include "kit/utf.h"
#include "kit/picture/picture_fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fixtures {
namespace {

// Most significant byte first, the order PNG and the zlib trailer use: 0x01020304 goes out as 01
// 02 03 04.
void Put32BigEndian(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift);
}
void Put16LittleEndian(Bytes& out, unsigned v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

// The CRC that ends a PNG chunk, worked a byte at a time through a table built on the first call
// and kept for later ones. The register starts as all ones and is inverted at the end; without
// both steps decoders reject the chunk.
std::uint32_t Crc32(const Bytes& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// A zlib stream of stored (uncompressed) deflate blocks.
Bytes ZlibStored(const Bytes& data) {
  Bytes out("\x78\x01", 2);
  std::size_t at = 0;
  // The body runs at least once, so empty data still gives one block with the final flag set. A
  // PNG made without rows thus has a well-formed, if empty, stream.
  do {
    // A stored block keeps its length in 16 bits, so 70000 bytes become a block of 65535 and a
    // final one of 4465.
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    out += char(at + n == data.size() ? 1 : 0);
    Put16LittleEndian(out, unsigned(n));
    // The length is repeated with its bits inverted, which an inflater compares with the first
    // copy.
    Put16LittleEndian(out, unsigned(~n & 0xFFFF));
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  // Adler-32 of the uncompressed data, the trailer zlib checks: `a` sums the bytes from 1, `b`
  // sums the values of `a`, both modulo 65521.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32BigEndian(out, b << 16 | a);
  return out;
}

// LZW data for a GIF frame that uses literal codes only, with a clear code
// before each, so that the code width never grows.
Bytes LzwLiterals(const std::vector<std::uint8_t>& indices) {
  constexpr int kMinCodeSize = 2;
  // With 2-bit indices the clear code is 4, the end code 5 and each code 3 bits wide. An index
  // must stay below 4, or it would read as one of these or spill into the next code.
  constexpr unsigned kClear = 1u << kMinCodeSize, kEnd = kClear + 1, kWidth = kMinCodeSize + 1;
  Bytes packed;
  std::uint32_t bits = 0;
  unsigned count = 0;
  auto emit = [&](unsigned code) {
    // Codes fill each byte from its low bit up. Indices {0, 3} emit 4, 0, 4, 3, 5, which is 15
    // bits and packs into the bytes 04 57.
    bits |= code << count;
    count += kWidth;
    while (count >= 8) {
      packed += char(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  for (std::uint8_t index : indices) {
    emit(kClear);
    emit(index);
  }
  emit(kEnd);
  if (count) packed += char(bits & 0xFF);
  Bytes out(1, char(kMinCodeSize));
  // GIF carries the data in sub-blocks of at most 255 bytes, each led by its length; the zero
  // length after the loop ends the list.
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out += char(n);
    out.append(packed, at, n);
  }
  out += '\0';
  return out;
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/textfx-picture-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place. When it fails, path_ stays empty and the
  // destructor removes nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteWithPixbuf(const std::string& path, const char* type, int width, int height, bool alpha,
                     const Painter& paint) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (!pixbuf) return false;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = paint(x, y);
      // Rows may be padded, so a row is found by the stride and not by width times channels.
      guchar* p = pixels + y * stride + x * channels;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      if (alpha) p[3] = c.a;
    }
  }
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
  if (error) g_error_free(error);
  g_object_unref(pixbuf);
  return saved;
}

// The length counts the data alone, while the CRC covers the type and the data. An empty chunk
// such as IEND still has both fields.
Bytes PngChunk(const char type[4], const Bytes& data) {
  Bytes out;
  Put32BigEndian(out, std::uint32_t(data.size()));
  const Bytes body = Bytes(type, 4) + data;
  out += body;
  Put32BigEndian(out, Crc32(body));
  return out;
}

Bytes PngFile(int width, int height, int bitDepth, int colorType, const std::vector<Bytes>& rows,
              const std::vector<Bytes>& extra) {
  // Width and height go in as given and are not compared with `rows`, so a file can claim 50000 x
  // 50000 pixels and hold none.
  Bytes header;
  Put32BigEndian(header, std::uint32_t(width));
  Put32BigEndian(header, std::uint32_t(height));
  header += char(bitDepth);
  header += char(colorType);
  header += Bytes(3, '\0');  // deflate, adaptive filtering, no interlace
  Bytes raw;
  for (const Bytes& row : rows) raw += '\0' + row;  // filter type 0 on every row
  Bytes out("\x89PNG\r\n\x1a\n", 8);
  out += PngChunk("IHDR", header);
  for (const Bytes& chunk : extra) out += chunk;
  out += PngChunk("IDAT", ZlibStored(raw));
  out += PngChunk("IEND", "");
  return out;
}

Bytes GifFile(int width, int height, const std::vector<Rgba>& palette, const std::vector<GifFrame>& frames,
              int transparent) {
  Bytes out = "GIF89a";
  Put16LittleEndian(out, unsigned(width));
  Put16LittleEndian(out, unsigned(height));
  out += char(0x80 | 1);  // a global palette of 4 entries
  out += Bytes(2, '\0');
  // The header promises four entries, so missing ones are filled with black and extra ones
  // dropped. An index past the given palette, such as 3 with one colour, is therefore still valid.
  for (std::size_t i = 0; i < 4; ++i) {
    const Rgba c = i < palette.size() ? palette[i] : Rgba{0, 0, 0};
    out += char(c.r);
    out += char(c.g);
    out += char(c.b);
  }
  for (const GifFrame& frame : frames) {
    out += Bytes("\x21\xF9\x04", 3);  // graphic control: delay 0.1 s, maybe a transparent index
    out += char(transparent >= 0 ? 1 : 0);
    Put16LittleEndian(out, 10);
    out += char(transparent >= 0 ? transparent : 0);
    out += '\0';
    out += ',';
    Put16LittleEndian(out, unsigned(frame.left));
    Put16LittleEndian(out, unsigned(frame.top));
    Put16LittleEndian(out, unsigned(frame.width));
    Put16LittleEndian(out, unsigned(frame.height));
    out += '\0';
    out += LzwLiterals(frame.indices);
  }
  out += ';';
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty bytes, the same as an empty file.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

std::u16string Utf16(const std::string& path) { return kit::ToUtf16(path); }

}  // namespace fixtures
