// SPDX-License-Identifier: MIT
// The picture codec: which files load and how they land in an IMAGE, which
// files are refused without touching it, and how saving chooses its encoder
// and never destroys the file it replaces.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/picture/load_scaled.h"
#include "kit/memory_budget.h"
#include "kit/picture/picture_fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

using fixtures::Bytes;
using fixtures::Rgba;
using fixtures::TempDir;
using fixtures::Utf16;

// Red depends on the column alone, green on the row alone and blue on both, so a shifted,
// transposed or flipped picture gives other colours. The BYTE casts wrap values past 255: (1, 1)
// gives 48, 60, 130, while at x = 7 the red is 270, stored as 14.
COLORREF Pattern(int x, int y) { return RGB(BYTE(x * 37 + 11), BYTE(y * 53 + 7), BYTE(x * y * 29 + 101)); }
// Takes its values from Pattern, so that a fixture file written with this function and an
// expectation written with Pattern cannot drift apart.
Rgba PatternRgba(int x, int y) {
  const COLORREF c = Pattern(x, y);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}
// Left half one colour, right half another: flat areas for lossy formats.
Rgba Halves(int x, int, int width) { return x < width / 2 ? Rgba{200, 40, 40} : Rgba{40, 40, 200}; }

// The in-memory twin of a file painted with PatternRgba: ExpectPixels(image, Pattern) holds for it
// exactly. The refusal tests start from it to see that a failed load changed no pixel.
IMAGE Patterned(int width, int height) {
  IMAGE image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.at(x, y) = Pattern(x, y);
  return image;
}

// The largest difference in one channel, not the sum of the three: (200, 40, 40) against (190, 43,
// 40) is 10. A tolerance therefore bounds the red, green and blue errors separately.
int Distance(COLORREF a, COLORREF b) {
  return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                   std::abs(GetBValue(a) - GetBValue(b))});
}

// Padded to six digits, so that black prints as 0x000000. The buffer would also hold a value of
// eight digits.
std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", c);
  return text;
}

// Every pixel of `image` against `expected`, within `tolerance`; stops at the first few misses.
void ExpectPixels(const IMAGE& image, const std::function<COLORREF(int, int)>& expected, int tolerance = 0) {
  // Both loop conditions test the count, so the walk ends at the fifth miss instead of reporting
  // thousands of pixels. The failures are non-fatal and the caller goes on. An image without
  // pixels passes with nothing compared, which is why callers check the size beforehand.
  int misses = 0;
  for (int y = 0; y < image.height() && misses < 5; ++y)
    for (int x = 0; x < image.width() && misses < 5; ++x)
      if (Distance(image.at(x, y), expected(x, y)) > tolerance) {
        ++misses;
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Hex(image.at(x, y)) << ", expected "
                      << Hex(expected(x, y));
      }
}

// Reduces a load to yes or no. With the defaults no size is asked for and the image is not resized
// to the picture. `error` is written on failure alone, so a caller that reuses one string can
// still find the text of an earlier failure in it.
bool Load(IMAGE* image, const std::string& path, int width = 0, int height = 0, bool resize = false,
          std::string* error = nullptr) {
  // The path goes through Utf16 because the loader takes UTF-16 names, while the tests build
  // theirs as byte strings.
  auto loaded = kit::LoadPictureScaled(image, Utf16(path).c_str(), width, height, resize);
  if (!loaded && error) *error = loaded.error().detail;
  return bool(loaded);
}
// What a save came to: nothing when saved, else the kind of its failure (and
// its detail in `error`).
using Outcome = std::optional<kit::ErrorKind>;
// The name for an empty Outcome, so that success and a particular ErrorKind can be compared with
// the same EXPECT_EQ.
constexpr Outcome kSaved = std::nullopt;
// Folds a result without a value into an Outcome. The detail is copied out on failure alone, so
// `error` keeps its old text after a success.
Outcome OutcomeOf(const kit::ErrorOr<void>& result, std::string* error = nullptr) {
  if (result) return kSaved;
  if (error) *error = result.error().detail;
  return result.error().kind;
}
Outcome Save(const std::string& path, const IMAGE& image, std::string* error = nullptr) {
  return OutcomeOf(kit::SavePicture(Utf16(path).c_str(), &image), error);
}

// On Linux ru_maxrss is in kilobytes and is the high-water mark of the whole process, which does
// not fall when memory is freed. The difference between two readings is therefore how far the peak
// rose in between, even if the memory is long gone.
long PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---------------------------------------------------------------------------
// Formats that load

struct Probe {
  // One pixel to look at and the colour it must have, within the tolerance of the FormatCase that
  // holds it.
  int x, y;
  COLORREF color;
};

// One file format: `write` makes the file at the path it is given, and the load must give an image
// of `width` x `height`. The tolerance is 0 where the format keeps colours exactly and 12 or 16
// for the lossy ones.
struct FormatCase {
  const char* name;
  const char* file;
  std::function<bool(const std::string& path)> write;
  int width, height;
  int tolerance;
  std::vector<Probe> probes;  // none: every pixel is Pattern(x, y)
};

bool WriteBytes(const std::string& path, const Bytes& bytes) { return fixtures::WriteFile(path, bytes); }

// The writers in the table run later, when the test has a path for them, so they hold what they
// need by value; a reference to a local of this function would be dangling by then.
std::vector<FormatCase> FormatCases() {
  using fixtures::PngChunk;
  using fixtures::PngFile;
  const Rgba red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
  // Makes a writer for a 3 x 2 picture of the given type. The lambda keeps the pointer `type`
  // itself, which stays valid because the callers pass string literals.
  auto pattern = [](const char* type) {
    return [type](const std::string& path) {
      return fixtures::WriteWithPixbuf(path, type, 3, 2, false, PatternRgba);
    };
  };
  // Makes a writer for a 32 x 16 picture in two flat colours, for encoders that would blur the
  // fine detail of Pattern.
  auto halves = [](const char* type) {
    return [type](const std::string& path) {
      return fixtures::WriteWithPixbuf(path, type, 32, 16, false, [](int x, int y) { return Halves(x, y, 32); });
    };
  };
  // The centres of the two halves. The colours meet at x = 16, and the probes stay eight columns
  // away from there, out of the blending that lossy compression leaves around an edge.
  const std::vector<Probe> halvesProbes = {{8, 8, RGB(200, 40, 40)}, {24, 8, RGB(40, 40, 200)}};
  // Over black a channel becomes value x alpha / 255: 200, 100, 50 at alpha 128 gives 100, 50, 25.
  // The white pixel with alpha 0 must come out black, which shows that the hidden colour of a
  // transparent pixel does not leak through.
  const Rgba pngAlpha[] = {{255, 0, 0, 255}, {200, 100, 50, 128}, {255, 255, 255, 0}, {10, 20, 30, 255}};

  return {
      {"png with alpha, over black", "alpha.png",
       [pngAlpha](const std::string& path) {
         // The writer owns a copy of the array. The inner lambda may refer to that copy, since it
         // is used during this call alone.
         return fixtures::WriteWithPixbuf(path, "png", 4, 1, true, [&](int x, int) { return pngAlpha[x]; });
       },
       4, 1, 0, {{0, 0, RGB(255, 0, 0)}, {1, 0, RGB(100, 50, 25)}, {2, 0, 0}, {3, 0, RGB(10, 20, 30)}}},
      {"png palette with transparency", "palette.png",
       [](const std::string& path) {
         // Colour type 3 is a palette, here red, green and blue, and tRNS gives their alphas as
         // 255, 0 and 128. Green thus vanishes and blue becomes 128. The byte strings carry
         // explicit lengths because they contain zero bytes, at which a plain literal would end.
         return WriteBytes(path, PngFile(3, 1, 8, 3, {Bytes("\0\1\2", 3)},
                                         {PngChunk("PLTE", Bytes("\xFF\0\0\0\xFF\0\0\0\xFF", 9)),
                                          PngChunk("tRNS", Bytes("\xFF\x00\x80", 3))}));
       },
       3, 1, 0, {{0, 0, RGB(255, 0, 0)}, {1, 0, 0}, {2, 0, RGB(0, 0, 128)}}},
      {"png with 16-bit samples", "deep.png",
       [](const std::string& path) {
         // Both bytes of a sample are equal, so dropping the low byte and scaling by 255 / 65535
         // agree: 0xABAB is 0xAB either way. The expectation does not depend on how the decoder
         // narrows the samples.
         return WriteBytes(path, PngFile(2, 1, 16, 2, {Bytes("\xAB\xAB\x12\x12\xFE\xFE\0\0\xFF\xFF\x80\x80", 12)}));
       },
       2, 1, 0, {{0, 0, RGB(0xAB, 0x12, 0xFE)}, {1, 0, RGB(0, 0xFF, 0x80)}}},
      {"png grayscale", "gray.png",
       [](const std::string& path) { return WriteBytes(path, PngFile(3, 1, 8, 0, {Bytes("\x00\x80\xFF", 3)})); },
       3, 1, 0, {{0, 0, 0}, {1, 0, RGB(128, 128, 128)}, {2, 0, RGB(255, 255, 255)}}},
      {"png grayscale with alpha", "gray-alpha.png",
       [](const std::string& path) { return WriteBytes(path, PngFile(2, 1, 8, 4, {Bytes("\xC8\xFF\xC8\x00", 4)})); },
       2, 1, 0, {{0, 0, RGB(200, 200, 200)}, {1, 0, 0}}},
      {"jpeg", "photo.jpg", halves("jpeg"), 32, 16, 12, halvesProbes},
      {"gif, first frame of two", "anim.gif",
       [=](const std::string& path) {
         // The first frame is filled with index 0, red, and the second with index 1, green. Green
         // in the result would mean that the later frame was taken or drawn on top.
         return WriteBytes(path, fixtures::GifFile(4, 4, {red, green},
                                                   {{0, 0, 4, 4, std::vector<std::uint8_t>(16, 0)},
                                                    {0, 0, 4, 4, std::vector<std::uint8_t>(16, 1)}}));
       },
       4, 4, 0, {{0, 0, RGB(255, 0, 0)}, {3, 3, RGB(255, 0, 0)}}},
      {"gif whose first frame covers part of it", "partial.gif",
       [=](const std::string& path) {
         // The first frame is a 2 x 2 blue square at (1, 1) on a 4 x 4 canvas. The result must
         // have the size of the canvas, with black where the frame does not reach; the green
         // second frame would cover that border.
         return WriteBytes(path, fixtures::GifFile(4, 4, {red, green, blue},
                                                   {{1, 1, 2, 2, std::vector<std::uint8_t>(4, 2)},
                                                    {0, 0, 4, 4, std::vector<std::uint8_t>(16, 1)}}));
       },
       4, 4, 0, {{1, 1, RGB(0, 0, 255)}, {2, 2, RGB(0, 0, 255)}, {0, 0, 0}, {3, 3, 0}}},
      {"gif with a transparent index", "clear.gif",
       [=](const std::string& path) {
         // The closing 3 names the transparent index. The second pixel has that index and must
         // come out black.
         return WriteBytes(path, fixtures::GifFile(2, 1, {red}, {{0, 0, 2, 1, {0, 3}}}, 3));
       },
       2, 1, 0, {{0, 0, RGB(255, 0, 0)}, {1, 0, 0}}},
      {"bmp", "plain.bmp", pattern("bmp"), 3, 2, 0, {}},
      {"tiff", "plain.tiff", pattern("tiff"), 3, 2, 0, {}},
      {"ico", "icon.ico", pattern("ico"), 3, 2, 0, {}},
      {"webp", "photo.webp", halves("webp"), 32, 16, 12, halvesProbes},
      {"avif", "photo.avif", halves("avif"), 32, 16, 16, halvesProbes},
      {"svg", "shapes.svg",
       [](const std::string& path) {
         // The rectangles meet on a whole pixel column, so there is no antialiased edge and the
         // colours can be compared exactly.
         return WriteBytes(path,
                           "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='2'>"
                           "<rect width='2' height='2' fill='#ff0000'/><rect x='2' width='2' height='2' "
                           "fill='#0000ff'/></svg>");
       },
       4, 2, 0, {{0, 0, RGB(255, 0, 0)}, {1, 1, RGB(255, 0, 0)}, {2, 0, RGB(0, 0, 255)}, {3, 1, RGB(0, 0, 255)}}},
      {"ppm", "plain.ppm",
       [](const std::string& path) { return WriteBytes(path, Bytes("P6\n2 1\n255\n\x0A\x14\x1E\xC8\x64\x32", 17)); },
       2, 1, 0, {{0, 0, RGB(10, 20, 30)}, {1, 0, RGB(200, 100, 50)}}},
      {"tga", "plain.tga",
       [](const std::string& path) {
         // 24-bit, top row first, pixels stored B, G, R.
         Bytes header("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x18\x20", 18);
         // 0x1E, 0x14, 0x0A are 30, 20, 10, which read as blue, green, red make RGB(10, 20, 30),
         // the same colours as in the ppm case. A loader that mixed up the channels would swap 10
         // and 30.
         return WriteBytes(path, header + Bytes("\x1E\x14\x0A\x32\x64\xC8", 6));
       },
       2, 1, 0, {{0, 0, RGB(10, 20, 30)}, {1, 0, RGB(200, 100, 50)}}},
      {"xpm with a transparent colour", "icon.xpm",
       [](const std::string& path) {
         return WriteBytes(path, "/* XPM */\nstatic char *x[] = {\"2 1 2 1\", \"a c #FF0000\", \"b c None\", \"ab\"};\n");
       },
       2, 1, 0, {{0, 0, RGB(255, 0, 0)}, {1, 0, 0}}},
      {"xbm, known by its file name", "mask.xbm",
       [](const std::string& path) {
         // XBM stores the leftmost pixel in the lowest bit, and a set bit is the black foreground.
         // With 0x01 the left pixel is black and the right one white.
         return WriteBytes(path, "#define m_width 2\n#define m_height 1\nstatic unsigned char m_bits[] = {\n  0x01 };\n");
       },
       2, 1, 0, {{0, 0, 0}, {1, 0, RGB(255, 255, 255)}}},
  };
}

// Runs write, load, size check and colour check for each row of the table. The ASSERTs end the
// whole test at the first format that fails to load, while wrong colours are collected across
// formats; the trace names the format in either case.
TEST(PictureLoad, FormatsLoadWithTheirColoursAndTransparencyOverBlack) {
  TempDir dir;
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.file;
    ASSERT_TRUE(c.write(path)) << "could not write the fixture";
    IMAGE image;
    std::string error;
    ASSERT_TRUE(Load(&image, path, 0, 0, false, &error)) << error;
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    // A case without probes is compared in full against Pattern; otherwise the loop below looks at
    // the listed pixels.
    if (c.probes.empty()) ExpectPixels(image, Pattern, c.tolerance);
    for (const Probe& p : c.probes)
      EXPECT_LE(Distance(image.at(p.x, p.y), p.color), c.tolerance)
          << "pixel (" << p.x << ", " << p.y << ") is " << Hex(image.at(p.x, p.y)) << ", expected " << Hex(p.color);
  }
}

// ---------------------------------------------------------------------------
// Files that are refused

Bytes NoiseBytes(std::size_t size) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  Bytes bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    // The top byte is used because the low bits of a generator that works modulo 2^32 repeat after
    // short periods.
    b = char(state >> 24);
  }
  return bytes;
}

// The colour is a function of the position alone, so pixels can be asked for in any order and the
// same picture made twice. The inner sum is in int, so y must stay below about 20,500, where y *
// 104729 would overflow.
Rgba Noise(int x, int y) {
  // Multiplying by a large odd constant spreads the position into the high bits, and the colour is
  // taken from the three highest bytes. Neighbouring pixels then have little in common, which
  // keeps the encoded files large.
  const std::uint32_t v = std::uint32_t(x * 7919 + y * 104729) * 2654435761u;
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8)};
}

// A picture file written by gdk-pixbuf and then cut to `fraction` of its length.
std::function<bool(const std::string&)> CutOff(const char* type, double fraction) {
  // Type and fraction are copied into the returned function, which runs after this one has ended.
  // The noise makes pixel data the bulk of the file, so the cut lands in it: a 24-bit BMP of 64 x
  // 64 has 12,288 bytes of pixels after a short header, and half its length ends well inside them.
  return [=](const std::string& path) {
    if (!fixtures::WriteWithPixbuf(path, type, 64, 64, false, Noise)) return false;
    const Bytes whole = fixtures::ReadFile(path);
    return WriteBytes(path, whole.substr(0, std::size_t(double(whole.size()) * fraction)));
  };
}

// Builds a small grayscale baseline JPEG with complete tables and a scan, but a frame header that
// claims the given size. The file is sound enough for a decoder to start on, so it is the claimed
// size that has to stop it. The sizes must fit in two bytes.
Bytes JpegClaiming(int width, int height) {
  // A baseline frame header. Its length, 0x0B or 11, counts the two length bytes, the sample
  // depth, four bytes of size, the component count and three bytes for the one component.
  Bytes sof("\xFF\xC0\x00\x0B\x08", 5);
  // JPEG stores sizes high byte first and the height before the width: 65000 becomes 0xFD 0xE8.
  sof += char(height >> 8);
  sof += char(height & 0xFF);
  sof += char(width >> 8);
  sof += char(width & 0xFF);
  sof += Bytes("\x01\x01\x11\x00", 4);
  // One 8-bit quantization table filled with ones. The length 0x43 is 67: two for itself, one for
  // the table number and 64 entries.
  const Bytes quant = Bytes("\xFF\xDB\x00\x43\x00", 5) + Bytes(64, '\1');
  // Two Huffman tables, DC and AC, each with a single one-bit code for the symbol 0. A zero bit
  // then means "no change" for the DC value and "end of block" for the rest. The length 0x26 is
  // 38: two for itself and 18 per table.
  const Bytes huffman = Bytes("\xFF\xC4\x00\x26", 4) + Bytes("\x00\x01", 2) + Bytes(15, '\0') + Bytes(1, '\0') +
                        Bytes("\x10\x01", 2) + Bytes(15, '\0') + Bytes(1, '\0');
  const Bytes scan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  // Two zero bits make one flat block, so the 64 zero bytes are valid data for 256 blocks, a tiny
  // part of what a 65000 x 65000 picture would need.
  return Bytes("\xFF\xD8", 2) + quant + sof + huffman + scan + Bytes(64, '\0') + Bytes("\xFF\xD9", 2);
}

// Builds the start of a lossless WebP that claims the given size. Width and height must be from 1
// to 16384, the range the header's fields can express.
Bytes WebpClaiming(int width, int height) {
  // The header holds each side less one in 14 bits, the width lowest. For 16384 x 16384 both
  // fields are 0x3FFF, together 0x0FFFFFFF, stored low byte first after the signature byte 0x2F.
  const std::uint32_t bits = std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
  Bytes lossless("\x2F", 1);
  for (int i = 0; i < 4; ++i) lossless += char(bits >> (8 * i));
  lossless += Bytes(16, '\0');
  auto le32 = [](std::uint32_t v) {
    Bytes b;
    for (int i = 0; i < 4; ++i) b += char(v >> (8 * i));
    return b;
  };
  const Bytes body = "WEBPVP8L" + le32(std::uint32_t(lossless.size())) + lossless;
  // The RIFF size counts what follows it: 8 bytes of tags, 4 of chunk size and 21 of chunk data,
  // 33 in all.
  return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

using LoadFailure = kit::ErrorKind;

// A file that must be refused, with the exact kind of refusal. `make` returns false when the
// fixture itself could not be made, which the test reports apart from a wrong result.
struct BadCase {
  const char* name;
  const char* file;
  std::function<bool(const std::string& path)> make;  // nothing: the file is missing
  const char* reason;                                  // a part of the error, or "" for any
  LoadFailure failure;
};

// What the process writes to stderr while one lives (the libraries' own
// warnings among it), given by Text() once it is over.
class StderrCapture {
 public:
  // Works on the file descriptor and not on a stream, so text written by C libraries and by other
  // threads is caught too. The original stderr is kept in `saved_` through dup.
  StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    // Text still buffered from before must go to the real stderr, so it is flushed before the
    // descriptor is switched.
    std::fflush(stderr);
    if (file_) dup2(fileno(file_), STDERR_FILENO);
  }
  // Puts stderr back even when Text() was not called, as after an early return from a test.
  ~StderrCapture() {
    Restore();
    if (file_) std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Ends the capture and returns what was caught. A second call gives the same text again, since
  // Restore does nothing then and the file is read from its start.
  std::string Text() {
    Restore();
    // A sentence and not an empty string, so that a check for silence fails when nothing could be
    // captured instead of passing unseen.
    if (!file_) return "(stderr could not be captured)";
    std::string text;
    // The duplicated descriptor shares its position with this stream, so after the capture it
    // stands at the end of the text. Without going back there would be nothing to read.
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += char(c);
    return text;
  }

 private:
  // May be called repeatedly: `saved_` is set to -1 after the first time and makes later calls
  // return at once. Text() and the destructor both rely on that.
  void Restore() {
    if (saved_ < 0) return;
    // Flushed while the descriptor still leads to the temporary file, so that buffered text from
    // the captured span ends up in it and not on the real stderr.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// A HEIF/AVIF file's start with no 'meta' box after it.
Bytes IsoBoxesWithoutMeta(const char brand[4]) {
  // The box length 0x18 is 24: length, type, main brand, version and two compatible brands of four
  // bytes each. The literal is split before "ftyp" because f is a hex digit and would be read as
  // part of \x18.
  Bytes ftyp = Bytes("\0\0\0\x18" "ftyp", 8) + Bytes(brand, 4) + Bytes(4, '\0') + "mif1" + Bytes(brand, 4);
  // A filler box of 16 bytes, 8 of header and 8 of zeros, so that the file goes on in a
  // well-formed way and lacks nothing but the 'meta' box.
  return ftyp + Bytes("\0\0\0\x10" "free", 8) + Bytes(8, '\0');
}

// The memory figure the loader works with, for as long as it lives.
class FakeMemory {
 public:
  // Sets the environment variable that replaces the measured figure, overwriting a value that is
  // already there.
  explicit FakeMemory(std::uint64_t bytes) { setenv("TEXTFX_AVAILABLE_MEMORY", std::to_string(bytes).c_str(), 1); }
  // Removes the variable and does not bring back an earlier value. Two of these must therefore not
  // overlap: the end of the inner one would leave the outer one without effect.
  ~FakeMemory() { unsetenv("TEXTFX_AVAILABLE_MEMORY"); }
  FakeMemory(const FakeMemory&) = delete;
  FakeMemory& operator=(const FakeMemory&) = delete;
};
constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;

// The table of refused files. The oversized ones are small on disk and only claim their dimensions
// in a header, so a loader that trusts the claim shows itself by its memory use.
std::vector<BadCase> BadCases() {
  const Rgba black{0, 0, 0};
  return {
      {"empty file", "empty.png", [](const std::string& p) { return WriteBytes(p, ""); }, "", LoadFailure::EmptyFile},
      {"missing file", "missing.png", nullptr, "No such file", LoadFailure::NotFound},
      {"directory", "folder.png", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, "", LoadFailure::IsAFolder},
      {"random bytes", "noise.bin", [](const std::string& p) { return WriteBytes(p, NoiseBytes(3000)); }, "", LoadFailure::NotAPicture},
      {"text", "notes.txt", [](const std::string& p) { return WriteBytes(p, "just some words\n"); }, "", LoadFailure::NotAPicture},
      // Content that says nothing is decoded by the format its name suggests, which then fails.
      {"random bytes named .png", "noise.png", [](const std::string& p) { return WriteBytes(p, NoiseBytes(3000)); }, "PNG", LoadFailure::NotAPicture},
      {"text named .jpg", "notes.jpg", [](const std::string& p) { return WriteBytes(p, "just some words\n"); }, "JPEG", LoadFailure::NotAPicture},
      {"cut-off png", "cut.png", CutOff("png", 0.6), "", LoadFailure::CutOff},
      {"cut-off jpeg", "cut.jpg", CutOff("jpeg", 0.5), "", LoadFailure::CutOff},
      {"cut-off bmp", "cut.bmp", CutOff("bmp", 0.5), "", LoadFailure::CutOff},
      {"bmp whose header claims 4 GB", "header.bmp",
       [](const std::string& p) {
         if (!fixtures::WriteWithPixbuf(p, "bmp", 8, 8, false, Noise)) return false;
         Bytes b = fixtures::ReadFile(p);
         // Offset 14 holds the length of the info header, low byte first, so these bytes read as
         // 0xFF0000FF, over 4 billion. The rest of the file stays as gdk-pixbuf wrote it.
         b.replace(14, 4, Bytes("\xFF\x00\x00\xFF", 4));
         return WriteBytes(p, b);
       },
       "", LoadFailure::NotAPicture},
      {"bmp whose pixels start 4 GB in", "far.bmp",
       [](const std::string& p) {
         if (!fixtures::WriteWithPixbuf(p, "bmp", 8, 8, false, Noise)) return false;
         Bytes b = fixtures::ReadFile(p);
         // Offset 10 holds the position of the pixel data, which becomes 0xFFFC0000, far behind
         // the end of this small file.
         b.replace(10, 4, Bytes("\x00\x00\xFC\xFF", 4));
         return WriteBytes(p, b);
       },
       "", LoadFailure::NotAPicture},
      {"bmp with a palette of 4 billion colours", "colours.bmp",
       [](const std::string& p) {
         if (!fixtures::WriteWithPixbuf(p, "bmp", 8, 8, false, Noise)) return false;
         Bytes b = fixtures::ReadFile(p);
         // Offset 46 holds the number of palette colours. A loader that multiplies 0xFFFFFFFF by
         // an entry size in 32 bits would wrap around to a small, wrong length.
         b.replace(46, 4, Bytes("\xFF\xFF\xFF\xFF", 4));
         return WriteBytes(p, b);
       },
       "", LoadFailure::NotAPicture},
      {"cut-off gif", "cut.gif",
       [=](const std::string& p) {
         // Half a GIF is expected as NotAPicture, unlike the cut PNG, JPEG and BMP files above,
         // which are told as CutOff.
         const Bytes whole = fixtures::GifFile(8, 8, {black}, {{0, 0, 8, 8, std::vector<std::uint8_t>(64, 0)}});
         return WriteBytes(p, whole.substr(0, whole.size() / 2));
       },
       "", LoadFailure::NotAPicture},
      {"png claiming 60000 x 60000", "bomb.png",
       [](const std::string& p) { return WriteBytes(p, fixtures::PngFile(60000, 60000, 8, 2, {})); }, "", LoadFailure::TooLarge},
      {"jpeg claiming 65000 x 65000", "bomb.jpg",
       [](const std::string& p) { return WriteBytes(p, JpegClaiming(65000, 65000)); }, "", LoadFailure::TooLarge},
      {"gif claiming 65000 x 65000", "bomb.gif",
       [=](const std::string& p) {
         // The frame claims the full 65000 x 65000 but is given four pixel indices, which keeps
         // the fixture small.
         return WriteBytes(p, fixtures::GifFile(65000, 65000, {black}, {{0, 0, 65000, 65000, {0, 0, 0, 0}}}));
       },
       "", LoadFailure::TooLarge},
      {"webp claiming 16384 x 16384", "bomb.webp",
       [](const std::string& p) { return WriteBytes(p, WebpClaiming(16384, 16384)); }, "", LoadFailure::TooLarge},
      // Decoders that also log a warning of their own beside the reason.
      {"pnm claiming 100000 x 100000", "bomb.ppm",
       [](const std::string& p) { return WriteBytes(p, "P6\n100000 100000\n255\n" + Bytes(64, '\0')); }, "",
       LoadFailure::TooLarge},
      {"heif without a meta box", "nometa.heic",
       [](const std::string& p) { return WriteBytes(p, IsoBoxesWithoutMeta("heic")); }, "", LoadFailure::NotAPicture},
      {"avif without a meta box", "nometa.avif",
       [](const std::string& p) { return WriteBytes(p, IsoBoxesWithoutMeta("avif")); }, "", LoadFailure::NotAPicture},
      {"svg claiming 60000 x 60000", "bomb.svg",
       [](const std::string& p) {
         return WriteBytes(p,
                           "<svg xmlns='http://www.w3.org/2000/svg' width='60000' height='60000'>"
                           "<rect width='60000' height='60000' fill='red'/></svg>");
       },
       "", LoadFailure::TooLarge},
  };
}

// JPEG files are decoded straight into the image; the pixels are exactly
// those gdk-pixbuf's own decoder gives, at every size and placement.
TEST(PictureLoad, JpegPixelsAreThoseOfTheGdkPixbufDecoder) {
  TempDir dir;
  // Detail that changes from pixel to pixel, so that a difference in chroma upsampling or rounding
  // between the two decoders shows; flat areas could hide it.
  auto noise = [](int x, int y) {
    const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
    return Rgba{BYTE(h >> 8), BYTE(x * 9 + (h >> 20) % 16), BYTE(y * 5 + (h >> 26))};
  };
  // Sizes with a side of one pixel and sides that are no multiple of 8, so that the decoder meets
  // blocks that the picture fills in part.
  struct Case {
    int width, height;
  } sizes[] = {{1, 1}, {17, 1}, {1, 17}, {37, 23}, {160, 97}};
  for (const Case& c : sizes) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string path = dir / ("noise" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
    ASSERT_TRUE(fixtures::WriteWithPixbuf(path, "jpeg", c.width, c.height, false, noise));
    GError* gerror = nullptr;
    GdkPixbuf* reference = gdk_pixbuf_new_from_file(path.c_str(), &gerror);
    ASSERT_NE(reference, nullptr);
    auto expected = [&](int x, int y) -> COLORREF {
      // Rows may be padded, so the row offset comes from the rowstride and not from the width: 37
      // pixels of 3 bytes are 111 bytes but can take 112.
      const guchar* p = gdk_pixbuf_read_pixels(reference) + std::size_t(y) * gdk_pixbuf_get_rowstride(reference) +
                        std::size_t(x) * gdk_pixbuf_get_n_channels(reference);
      return RGB(p[0], p[1], p[2]);
    };

    IMAGE fresh;
    ASSERT_TRUE(Load(&fresh, path));
    ASSERT_EQ(fresh.width(), c.width);
    ASSERT_EQ(fresh.height(), c.height);
    ExpectPixels(fresh, expected, 0);

    // An image of the same size that keeps it, and one that is larger (the
    // rest black); both keep their drawing state.
    for (int extra : {0, 3}) {
      IMAGE kept(c.width + extra, c.height + extra);
      // Values set before the load, so that it shows if the load resets the drawing state along
      // with the pixels.
      kept.state.text = 0x123456;
      kept.state.x = 7;
      ASSERT_TRUE(Load(&kept, path));
      ASSERT_EQ(kept.width(), c.width + extra);
      ExpectPixels(kept, [&](int x, int y) { return x < c.width && y < c.height ? expected(x, y) : 0; }, 0);
      EXPECT_EQ(kept.state.text, 0x123456u);
      EXPECT_EQ(kept.state.x, 7);
    }
    // A size asked for that is the picture's own changes nothing.
    IMAGE asked;
    // Compared with no tolerance, so even a resampling to the same size that changed a value by
    // one would be seen.
    ASSERT_TRUE(Load(&asked, path, c.width, c.height));
    ExpectPixels(asked, expected, 0);
    g_object_unref(reference);
  }
}

// Each bad file is loaded twice: into an image with pixels and drawing state, which must both
// survive, and into an empty image, which must stay without pixels.
TEST(PictureLoad, BadFilesLeaveTheImageAsItWasWithoutALargeAllocation) {
  TempDir dir;
  // At 6 working bytes a pixel, 1 GiB has room for about 179 million pixels. The smallest claim in
  // the table, 16384 x 16384, is about 268 million. Fixing the figure makes that refusal the same
  // on a machine with plenty of memory.
  const FakeMemory memory(kGiB);  // the bombs claim more than that
  // Read before the loop and compared after it: the peak may rise by less than 256 MB over the
  // whole table, fixtures included.
  const long peakBefore = PeakMemoryKb();
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.file;
    // An empty `make` is the missing-file case, so the path is left without a file.
    if (c.make) {
      ASSERT_TRUE(c.make(path)) << "could not make the fixture";
    }
    IMAGE image = Patterned(3, 2);
    image.state.background = 0x123456;
    // Begun after the fixture is written, so that warnings from making it do not count. Text()
    // ends the capture right after the load, and the failures reported below reach the real
    // stderr.
    StderrCapture stderrText;
    const auto loaded = kit::LoadPicture(&image, Utf16(path).c_str());
    // The reason is the caller's to tell, in one line: nothing of the
    // libraries' own reaches stderr.
    EXPECT_EQ(stderrText.Text(), "");
    ASSERT_FALSE(loaded);
    const std::string& error = loaded.error().detail;
    // An empty `reason` is found at position 0 of whatever text there is, so those cases check the
    // kind alone.
    EXPECT_NE(error.find(c.reason), std::string::npos) << "error: " << error;
    EXPECT_EQ(loaded.error().kind, c.failure) << "error: " << error;
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    ExpectPixels(image, Pattern);
    EXPECT_EQ(image.state.background, 0x123456u);

    IMAGE empty;
    EXPECT_FALSE(Load(&empty, path));
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.pixels(), nullptr);
  }
  // A decoder that had gone ahead would have touched gigabytes.
  EXPECT_LT(PeakMemoryKb() - peakBefore, 256 * 1024);
  // Only the load is quiet: a warning after it shows as ever.
  StderrCapture after;
  // GLib writes its warnings to stderr by default. If the load had left them silenced, this one
  // would be missing from the capture.
  g_warning("a warning outside the load");
  EXPECT_NE(after.Text().find("a warning outside the load"), std::string::npos);
}

// A decoder that prints to stderr by itself, from a thread of its own: an
// AVIF whose first AV1 unit is of a kind dav1d does not know ("Unknown OBU
// type 11 of size 0"), which it skips. The picture loads, and stderr stays
// the program's.
TEST(PictureLoad, WhatDecodersPrintThemselvesStaysOffStderr) {
  TempDir dir;
  const std::string path = dir / "unknown-unit.avif";
  ASSERT_TRUE(fixtures::WriteWithPixbuf(path, "avif", 16, 12, false, [](int x, int) { return Halves(x, 0, 16); })) << "no AVIF encoder";
  Bytes file = fixtures::ReadFile(path);
  // The box type is followed directly by the payload, so the first byte of AV1 data is at data +
  // 4.
  const std::size_t data = file.find("mdat");
  ASSERT_NE(data, Bytes::npos);
  // The type is in bits 3 to 6 of the byte and bit 1 says that a size follows: type 2 gives 2 x 8
  // + 2 = 0x12. The check makes sure that the byte changed next is really that header.
  ASSERT_EQ(file[data + 4], '\x12') << "the AV1 data does not start with a temporal delimiter";
  // 11 x 8 + 2 = 0x5A. The size bit stays set and no byte is added or removed, so the size byte
  // that follows and the offsets elsewhere in the file still hold.
  file[data + 4] = '\x5A';  // an OBU of type 11, reserved
  ASSERT_TRUE(WriteBytes(path, file));

  IMAGE image;
  StderrCapture stderrText;
  const auto loaded = kit::LoadPicture(&image, Utf16(path).c_str());
  EXPECT_EQ(stderrText.Text(), "");
  EXPECT_TRUE(loaded) << loaded.error().detail;
  EXPECT_EQ(image.width(), 16);
}

TEST(PictureLoad, AFifoWithoutAWriterIsToldAtOnceAndDevicesAndFoldersAreRefused) {
  TempDir dir;
  const std::string path = dir / "pipe.png";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  IMAGE image = Patterned(3, 2);
  // Loaded on another thread, so that a load that blocks on the FIFO is noticed after ten seconds
  // instead of hanging the test run.
  auto loading = std::async(std::launch::async, [&] { return kit::LoadPicture(&image, Utf16(path).c_str()); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the load waits for someone to write into the FIFO";
    // Free it: a writer that opens and closes ends any wait for data.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  // Waits for the thread to end, so `image` is not touched from two threads afterwards. This is
  // also why a stuck load is freed above: without a writer, get() would not return.
  const auto loaded = loading.get();
  ASSERT_FALSE(loaded);
  // A FIFO without a writer reads as ended at once, so the load sees no bytes.
  EXPECT_EQ(loaded.error().kind, LoadFailure::EmptyFile) << "nothing was written into it";
  struct Refused {
    std::string path;
    LoadFailure kind;
  } refused[] = {{"/dev/null", LoadFailure::NotAFile}, {"/dev/zero", LoadFailure::NotAFile}, {dir.path(), LoadFailure::IsAFolder}};
  // A read of /dev/zero would have no end, so devices have to be refused by what they are and not
  // by their content. The same image is used throughout and must keep its width of 3.
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.path);
    const auto loaded = kit::LoadPicture(&image, Utf16(r.path).c_str());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, r.kind);
    EXPECT_EQ(loaded.error().detail, "") << "the kind says it all";
    EXPECT_EQ(image.width(), 3);
  }
}

// ---------------------------------------------------------------------------
// Where the picture lands

struct PlacementCase {
  // An image, a request and the result. For "scaled and cut off" a 5 x 3 image is asked to take
  // the picture at 8 x 4: the image stays 5 x 3 and the picture covers it fully, so both expected
  // sizes are 5 x 3.
  const char* name;
  int imageWidth, imageHeight;  // 0 x 0: an image without pixels
  int width, height;            // asked for
  bool resize;
  int expectWidth, expectHeight;
  int pictureWidth, pictureHeight;  // the part of the image the picture covers, scaled or not
  bool scaled;
};

TEST(PictureLoad, PlacementFollowsTheSizeAndResizeRules) {
  TempDir dir;
  // 4 x 2: the left half red, the right half blue, so that scaled copies have
  // areas of exact colour.
  const std::string path = dir / "halves.png";
  ASSERT_TRUE(fixtures::WriteWithPixbuf(path, "png", 4, 2, false, [](int x, int y) { return Halves(x, y, 4); }));
  // A side that is not given keeps the picture's own length and does not follow in proportion:
  // asking for a width of 8 makes the 4 x 2 picture 8 x 2 and not 8 x 4.
  const PlacementCase cases[] = {
      {"empty image takes the picture's size", 0, 0, 0, 0, false, 4, 2, 4, 2, false},
      {"larger image keeps its size, rest black", 10, 10, 0, 0, false, 10, 10, 4, 2, false},
      {"smaller image keeps its size, picture cut off", 3, 1, 0, 0, false, 3, 1, 3, 1, false},
      {"resize takes the picture's size", 10, 10, 0, 0, true, 4, 2, 4, 2, false},
      {"empty image scaled to both sizes", 0, 0, 8, 4, false, 8, 4, 8, 4, true},
      {"only the width given", 0, 0, 8, 0, false, 8, 2, 8, 2, true},
      {"scaled into a larger image", 10, 10, 8, 4, false, 10, 10, 8, 4, true},
      {"scaled and cut off by a smaller image", 5, 3, 8, 4, false, 5, 3, 5, 3, true},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    IMAGE image(c.imageWidth, c.imageHeight);
    // Clearing works on the current target, so the image is selected for it. The target goes back
    // to nullptr before the image ends with this round of the loop.
    kit::SelectTarget(&image);
    kit::SetBackgroundColor(0xFFFFFF);
    kit::ClearTarget();  // white, so that the black fill shows
    kit::SelectTarget(nullptr);
    std::string error;
    ASSERT_TRUE(Load(&image, path, c.width, c.height, c.resize, &error)) << error;
    ASSERT_EQ(image.width(), c.expectWidth);
    ASSERT_EQ(image.height(), c.expectHeight);
    // Columns of one colour: the outer ones of each half, scaled or not.
    const int pictureColumns = c.width ? c.width : 4;
    ExpectPixels(
        image,
        [&](int x, int y) -> COLORREF {
          // What the picture does not cover must have been filled with black. The image was white
          // before, so leftover pixels would show here.
          if (x >= c.pictureWidth || y >= c.pictureHeight) return 0;
          // For a picture scaled to 8 columns, 0 to 2 must be red and 5 to 7 blue, while 3 and 4
          // may be a blend. Unscaled, the border is sharp: of 4 columns, 0 and 1 are red, 2 and 3
          // blue.
          if (!c.scaled || x < pictureColumns / 2 - 1) return x < pictureColumns / 2 ? RGB(200, 40, 40) : RGB(40, 40, 200);
          if (x > pictureColumns / 2) return RGB(40, 40, 200);
          // Returning the pixel found makes the comparison pass, which leaves the blended columns
          // unchecked.
          return image.at(x, y);  // the blend between the halves
        },
        1);
  }
}

TEST(PictureLoad, DrawingStateAndTargetStayAsTheyWere) {
  TempDir dir;
  const std::string path = dir / "p.png";
  ASSERT_TRUE(fixtures::WriteWithPixbuf(path, "png", 3, 2, false, PatternRgba));
  IMAGE image(2, 2), other(1, 1);
  kit::SelectTarget(&image);
  kit::SetBackgroundColor(0x102030);
  kit::SetTextColor(0x405060);
  kit::MoveTo(5, 6);
  kit::SetOpaqueText(false);
  // Another image is the target during the load, so a loader that selects the loaded image to draw
  // on it and does not switch back is caught.
  kit::SelectTarget(&other);

  // With `resize` the 2 x 2 image becomes 3 x 2, so its pixels have to be replaced while the state
  // beside them stays.
  ASSERT_TRUE(Load(&image, path, 0, 0, true));
  EXPECT_EQ(kit::CurrentTarget(), &other);
  EXPECT_EQ(image.state.background, 0x102030u);
  EXPECT_EQ(image.state.text, 0x405060u);
  EXPECT_EQ(image.state.x, 5);
  EXPECT_EQ(image.state.y, 6);
  EXPECT_FALSE(image.state.opaqueText);
  ExpectPixels(image, Pattern);
  // Both images end with this test, so the target must not go on pointing at one of them.
  kit::SelectTarget(nullptr);
}

TEST(PictureLoad, BadArgumentsAndNamesLeaveTheImageAsItWas) {
  TempDir dir;
  const std::string path = dir / "p.png";
  ASSERT_TRUE(fixtures::WriteWithPixbuf(path, "png", 3, 2, false, PatternRgba));
  // A high surrogate followed by a dot and not by its low half. Such a name has no UTF-8 form, so
  // there is no file name to open.
  const std::u16string lone = Utf16(dir.path()) + u"/p\xD800.png";
  const FakeMemory memory(kGiB);
  // The path in the size cases is that of a good file, so the refusal comes from the request.
  // 20000 x 20000 at 6 bytes a pixel is 2.4 GB, more than the 1 GiB set above.
  struct Case {
    const char* name;
    std::u16string path;
    int width, height;
    LoadFailure failure;
  } cases[] = {
      {"empty path", u"", 0, 0, LoadFailure::BadRequest},
      {"negative width", Utf16(path), -1, 0, LoadFailure::BadRequest},
      {"a size beyond the memory", Utf16(path), 20000, 20000, LoadFailure::TooLarge},
      {"a lone surrogate in the name", lone, 0, 0, LoadFailure::NotUnicode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMAGE image = Patterned(2, 2);
    const auto loaded = kit::LoadPictureScaled(&image, c.path.c_str(), c.width, c.height, false);
    ASSERT_FALSE(loaded);
    // A caller's mistake is said to the programmer; the kinds the user is told say it all.
    EXPECT_EQ(loaded.error().detail.empty(), c.failure != LoadFailure::BadRequest) << loaded.error().detail;
    EXPECT_EQ(loaded.error().kind, c.failure);
    EXPECT_EQ(image.width(), 2);
    ExpectPixels(image, Pattern);
  }
  // A null image or a null path must come back as an error and not end the process.
  const auto noImage = kit::LoadPicture(nullptr, Utf16(path).c_str());
  ASSERT_FALSE(noImage);
  EXPECT_EQ(noImage.error().kind, LoadFailure::BadRequest);
  IMAGE image;
  const auto noPath = kit::LoadPicture(&image, nullptr);
  ASSERT_FALSE(noPath);
  EXPECT_EQ(noPath.error().kind, LoadFailure::BadRequest);

  // A name outside ASCII is a name like any other.
  const std::string chinese = dir / "图片.png";
  ASSERT_EQ(rename(path.c_str(), chinese.c_str()), 0);
  ASSERT_TRUE(Load(&image, chinese));
  ExpectPixels(image, Pattern);
}

// ---------------------------------------------------------------------------
// How large a picture may be

TEST(PictureLimit, ThePictureMustFitInTheMemoryTheProcessMayUse) {
  using kit::picture::PictureFits;
  using kit::picture::kWorkingBytesPerPixel;
  // The numbers below are worked out from this figure, so a change of it is reported here first.
  EXPECT_EQ(kWorkingBytesPerPixel, 6u) << "1.5 x the 32-bit pixels";
  // A 144-megapixel panorama, over the old fixed limit of 128, where there is room for it.
  EXPECT_TRUE(PictureFits(12000, 12000, 2 * kGiB));
  // 12000 x 12000 x 6 is 864,000,000 bytes, and 800 MiB is 838,860,800.
  EXPECT_FALSE(PictureFits(12000, 12000, 800 * (kGiB >> 10)));
  // 1000 x 1000 x 6 is exactly 6,000,000: a picture that uses up the last byte still fits, one
  // byte less and it does not.
  EXPECT_TRUE(PictureFits(1000, 1000, 6000000));
  EXPECT_FALSE(PictureFits(1000, 1000, 5999999));
  // Whatever the memory: no more pixels than a 32-bit count holds, no empty picture.
  const std::uint64_t plenty = std::uint64_t(1) << 62;
  // 46340 squared is 2,147,395,600, just below 2^31 - 1, and 46341 squared is 2,147,488,281, just
  // above it. With 2^62 bytes of memory the pixel count alone decides.
  EXPECT_TRUE(PictureFits(46340, 46340, plenty));
  EXPECT_FALSE(PictureFits(46341, 46341, plenty));
  EXPECT_FALSE(PictureFits(1, INT32_MAX + 1LL, plenty));
  EXPECT_FALSE(PictureFits(0, 10, plenty));

  // The loader works with the same figure, also for a size asked for.
  TempDir dir;
  const std::string path = dir / "square.png";
  ASSERT_TRUE(fixtures::WriteWithPixbuf(path, "png", 1000, 1000, false, PatternRgba));
  for (const std::uint64_t memory : {std::uint64_t(6000000), std::uint64_t(5999999)}) {
    SCOPED_TRACE(memory);
    const FakeMemory fake(memory);
    IMAGE image;
    const auto loaded = kit::LoadPicture(&image, Utf16(path).c_str());
    EXPECT_EQ(bool(loaded), memory == 6000000);
    if (!loaded) {
      EXPECT_EQ(loaded.error().kind, LoadFailure::TooLarge);
    }
    IMAGE scaled;
    // 1001 x 1000 needs 6,006,000 bytes, more than both figures. With 6,000,000 the picture itself
    // would load, so there the refusal comes from the size asked for.
    const auto asked = kit::LoadPictureScaled(&scaled, Utf16(path).c_str(), 1001, 1000, false);
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().kind, LoadFailure::TooLarge);
  }
}

// A stand-in for "/" with the files the memory figure comes from.
class FakeRoot {
 public:
  // Makes the missing folders on the way to the file: "proc/self/cgroup" first needs proc, then
  // proc/self. The search starts behind the root's own path. The result of mkdir is ignored
  // because a second file in the same folder finds it already there.
  void Write(const std::string& path, const std::string& text) {
    const std::string full = dir_ / path;
    for (std::size_t slash = full.find('/', dir_.path().size() + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1))
      mkdir(full.substr(0, slash).c_str(), 0755);
    // The stream is a temporary and closes at the end of the statement, so the text is complete on
    // disk before it is read.
    std::ofstream(full) << text;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

TEST(PictureLimit, TheMemoryFigureIsTheLeastOfMemAvailableAndTheCgroupLimits) {
  const std::string meminfo = "MemTotal:       16000000 kB\nMemAvailable:    8000000 kB\nBuffers: 1 kB\n";
  // The kB of /proc/meminfo are units of 1024 bytes, which makes this 8,192,000,000.
  constexpr std::uint64_t kAvailable = 8000000ull * 1024;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::uint64_t expected;
  };
  // For a cgroup the free amount is its limit less its usage, with inactive file cache not counted
  // as used: 1,000,000,000 - (300,000,000 - 100,000,000) = 800,000,000. Usage above the limit
  // gives 0 and does not wrap around. A parent's limit counts as well, and the smallest figure
  // wins. Where no file tells a limit the result is UINT64_MAX.
  const Case cases[] = {
      {"MemAvailable alone", {{"proc/meminfo", meminfo}}, kAvailable},
      {"nothing known", {}, UINT64_MAX},
      {"v2 without a limit",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/cgroup.controllers", "memory"},
        {"sys/fs/cgroup/app/memory.max", "max\n"}, {"sys/fs/cgroup/app/memory.current", "5000\n"}},
       kAvailable},
      {"v2 limit, its file cache reclaimable",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/cgroup.controllers", "memory"},
        {"sys/fs/cgroup/app/memory.max", "1000000000\n"}, {"sys/fs/cgroup/app/memory.current", "300000000\n"},
        {"sys/fs/cgroup/app/memory.stat", "anon 200000000\ninactive_file 100000000\n"}},
       800000000},
      {"v2 limit of a parent cgroup",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/user/app\n"},
        {"sys/fs/cgroup/cgroup.controllers", "memory"}, {"sys/fs/cgroup/user/memory.max", "500000000\n"},
        {"sys/fs/cgroup/user/memory.current", "100000000\n"}, {"sys/fs/cgroup/user/app/memory.max", "max\n"},
        {"sys/fs/cgroup/user/app/memory.current", "50000000\n"}},
       400000000},
      {"v2 over its limit",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cgroup.controllers", "memory"},
        {"sys/fs/cgroup/memory.max", "1000\n"}, {"sys/fs/cgroup/memory.current", "2000\n"}},
       0},
      {"v1 limit",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "5:cpu,cpuacct:/a\n4:memory:/box\n0::/\n"},
        {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "2000000000\n"},
        {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "500000000\n"},
        {"sys/fs/cgroup/memory/box/memory.stat", "cache 1\ntotal_inactive_file 250000000\n"}},
       1750000000},
      {"v1 without a limit",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "4:memory:/box\n"},
        {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "500000000\n"}},
       kAvailable},
      {"v1 in a container that sees its cgroup as the root",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "4:memory:/elsewhere/box\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "3000000000\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "1000000000\n"}},
       2000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root per case, so that files of one case are not found by the next.
    FakeRoot root;
    for (const auto& [path, text] : c.files) root.Write(path, text);
    EXPECT_EQ(kit::picture::AvailableMemoryUnder(root.path()), c.expected);
  }
  // This machine's own figure is a real one, and the variable replaces it.
  EXPECT_GT(kit::picture::AvailableMemory(), 0u);
  // Set after the machine's own figure was read, which it would otherwise have replaced.
  const FakeMemory fake(12345);
  EXPECT_EQ(kit::picture::AvailableMemory(), 12345u);
}

// ---------------------------------------------------------------------------
// Saving

bool StartsWith(const Bytes& bytes, const Bytes& prefix) { return bytes.compare(0, prefix.size(), prefix) == 0; }

TEST(PictureSave, TheExtensionChoosesTheEncoder) {
  TempDir dir;
  // A folder with a dot in its name, for the case "pics.png/inside": the extension must come from
  // the last part of the path, which has none.
  ASSERT_EQ(mkdir((dir / "pics.png").c_str(), 0755), 0);
  const IMAGE image = Patterned(5, 4);
  // The first bytes that mark each format, so that the test sees which encoder ran and not just
  // that a file appeared. Little-endian TIFF starts with II and an asterisk.
  const Bytes png("\x89PNG", 4), jpeg("\xFF\xD8", 2), tiff("II*", 3), bmp("BM"), webp("RIFF");
  struct Case {
    const char* name;
    Outcome result;
    Bytes magic;
  } cases[] = {
      {"lower.png", kSaved, png},
      {"UPPER.PNG", kSaved, png},
      {"mixed.JpG", kSaved, jpeg},
      {"short.jpe", kSaved, jpeg},
      {"long.jpeg", kSaved, jpeg},
      {"three.tif", kSaved, tiff},
      {"four.tiff", kSaved, tiff},
      {"plain.bmp", kSaved, bmp},
      {"web.webp", kSaved, webp},
      {"two.dots.png", kSaved, png},
      {".png", kSaved, png},
      {"none", kit::ErrorKind::NoExtension, ""},
      {"ends-in-a-dot.", kit::ErrorKind::NoExtension, ""},
      {"five.tiffs", kit::ErrorKind::ExtensionTooLong, ""},
      {"five.abcde", kit::ErrorKind::ExtensionTooLong, ""},
      {"pics.png/inside", kit::ErrorKind::NoExtension, ""},
      {"prefix.jp", kit::ErrorKind::UnknownExtension, ""},
      {"prefix.ti", kit::ErrorKind::UnknownExtension, ""},
      {"no-encoder.gif", kit::ErrorKind::UnknownExtension, ""},
      {"no-encoder.svg", kit::ErrorKind::UnknownExtension, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    std::string error;
    EXPECT_EQ(Save(path, image, &error), c.result) << error;
    if (c.result == kSaved) {
      EXPECT_TRUE(StartsWith(fixtures::ReadFile(path), c.magic));
    } else {
      EXPECT_EQ(error, "") << "the kind says it all";
      // A refused name must be told before a file is created under it.
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "a file was written";
    }
  }
}

TEST(PictureSave, SavedPicturesLoadBack) {
  TempDir dir;
  // Detail that changes with each pixel, compared exactly, for the formats that keep colours.
  const IMAGE detailed = Patterned(7, 5);
  IMAGE flat(32, 16);  // flat halves for the lossy encoders
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const Rgba c = Halves(x, y, 32);
      flat.at(x, y) = RGB(c.r, c.g, c.b);
    }
  const struct {
    const char* file;
    bool lossy;
  } cases[] = {{"a.png", false}, {"a.bmp", false}, {"a.tiff", false}, {"a.ico", false},
               {"a.jpg", true},  {"a.webp", true},  {"a.avif", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const IMAGE& image = c.lossy ? flat : detailed;
    std::string error;
    ASSERT_EQ(Save(dir / c.file, image, &error), kSaved) << error;
    IMAGE back;
    ASSERT_TRUE(Load(&back, dir / c.file, 0, 0, false, &error)) << error;
    ASSERT_EQ(back.width(), image.width());
    ASSERT_EQ(back.height(), image.height());
    if (!c.lossy) {
      ExpectPixels(back, Pattern);
    } else {
      // Probed at the centres of the halves, as lossy encoders blend the colours near the border
      // at x = 16.
      EXPECT_LE(Distance(back.at(8, 8), RGB(200, 40, 40)), 16) << Hex(back.at(8, 8));
      EXPECT_LE(Distance(back.at(24, 8), RGB(40, 40, 200)), 16) << Hex(back.at(24, 8));
    }
  }
}

TEST(PictureSave, NothingToSaveWritesNothing) {
  TempDir dir;
  const IMAGE empty, image = Patterned(2, 2);
  EXPECT_EQ(Save(dir / "empty.png", empty), kit::ErrorKind::NothingToSave);
  EXPECT_EQ(OutcomeOf(kit::SavePicture(Utf16(dir / "null.png").c_str(), nullptr)), kit::ErrorKind::NothingToSave);
  EXPECT_EQ(OutcomeOf(kit::SavePicture(u"", &image)), kit::ErrorKind::NothingToSave);
  EXPECT_EQ(OutcomeOf(kit::SavePicture(nullptr, &image)), kit::ErrorKind::NothingToSave);
  // The folder must still be empty after four refused saves, so no temporary file was left either.
  EXPECT_TRUE(dir.List().empty());
}

TEST(PictureSave, SavingOverTheLoadedFileReplacesIt) {
  TempDir dir;
  const std::string path = dir / "picture.png";
  ASSERT_EQ(Save(path, Patterned(4, 3)), kSaved);
  IMAGE image;
  ASSERT_TRUE(Load(&image, path));
  // One pixel is changed so that the new file can be told from the old; the others must come back
  // as they were loaded.
  image.at(1, 1) = RGB(1, 2, 3);
  ASSERT_EQ(Save(path, image), kSaved);

  IMAGE back;
  ASSERT_TRUE(Load(&back, path));
  ExpectPixels(back, [](int x, int y) { return x == 1 && y == 1 ? RGB(1, 2, 3) : Pattern(x, y); });
  EXPECT_EQ(dir.List(), std::vector<std::string>{"picture.png"});
}

// Lowers the file size limit for as long as it lives; writes beyond it fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    // The soft limit alone is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without privileges.
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
    // A write beyond the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that the saver can report.
    oldSignal_ = signal(SIGXFSZ, SIG_IGN);
  }
  // Limit and signal handling belong to the whole process, so both are put back for the tests that
  // follow.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

TEST(PictureSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  const struct {
    const char* name;
    const char* file;
    int size;
    bool limitFileSize;
    rlim_t room;   // bytes the disk takes beyond the old file's size, or
    double part;  // when not 0, this part of the whole new file instead
    Outcome told;
  } cases[] = {
      {"more pixels than the format holds (ICO over 256)", "old.ico", 300, false, 0, 0, kit::ErrorKind::TooLargeForFormat},
      {"the disk takes no more (file size limit)", "old.png", 300, true, 1000, 0, kit::ErrorKind::FileTooBig},
      // Many strips of PNG: the limit is met after some have been written.
      {"the disk fills up part way through", "old.png", 1000, true, 0, 0.6, kit::ErrorKind::FileTooBig},
      {"the disk fills up part way through (another encoder)", "old.bmp", 1000, true, 0, 0.6,
       kit::ErrorKind::FileTooBig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / c.file;
    ASSERT_EQ(Save(path, Patterned(3, 3)), kSaved);
    const Bytes before = fixtures::ReadFile(path);

    // Noise hardly compresses, so the new file is far larger than the 3 x 3 picture it would
    // replace and runs into the limit.
    IMAGE big(c.size, c.size);
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        const Rgba n = Noise(x, y);
        big.at(x, y) = RGB(n.r, n.g, n.b);
      }
    // The limit applies to the size of a single file, so it is counted from the length of the old
    // one.
    rlim_t room = before.size() + c.room;
    if (c.part > 0) {
      // A complete save in another folder gives the length of the finished file. For the BMP of
      // 1000 x 1000 that is about 3 MB, so with a part of 0.6 writing stops near 1.8 MB, long
      // after the header went through.
      TempDir elsewhere;
      ASSERT_EQ(Save(elsewhere / c.file, big), kSaved);
      room = rlim_t(double(fixtures::ReadFile(elsewhere / c.file).size()) * c.part);
    }
    std::string error;
    Outcome result;
    {
      // The optional lets the limit exist in the cases that ask for it. It ends with this block,
      // before results are read and reported, because it would also hold for other files the
      // process writes.
      std::optional<FileSizeLimit> limit;
      if (c.limitFileSize) limit.emplace(room);
      result = Save(path, big, &error);
    }
    EXPECT_EQ(result, c.told);
    // The system's words for a file system's failure; the format's limit is the program's to word.
    EXPECT_EQ(error.empty(), c.told == kit::ErrorKind::TooLargeForFormat) << error;
    EXPECT_EQ(fixtures::ReadFile(path), before);
    EXPECT_EQ(dir.List(), std::vector<std::string>{c.file});
  }
}

TEST(PictureSave, PermissionsAndLinksAreKept) {
  TempDir dir;
  const IMAGE image = Patterned(3, 2);

  const std::string old = dir / "old.png";
  ASSERT_EQ(Save(old, Patterned(1, 1)), kSaved);
  // A mode that differs from what a new file gets under common umasks, so that keeping it is seen
  // as such.
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  ASSERT_EQ(Save(old, image), kSaved);
  struct stat st;
  ASSERT_EQ(stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file follows the umask: 0666 without the bits of 027 is 0640. The old mask is put back
  // before the ASSERT, which could leave the test early.
  const mode_t oldMask = umask(027);
  const Outcome created = Save(dir / "new.png", image);
  umask(oldMask);
  ASSERT_EQ(created, kSaved);
  ASSERT_EQ(stat((dir / "new.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Saving through a link replaces the file it points at and keeps the link.
  ASSERT_EQ(symlink("old.png", (dir / "link.png").c_str()), 0);
  // Five pixels wide, where the file held three, so the width read back through old.png tells
  // whether the link's target was replaced.
  const IMAGE other = Patterned(5, 5);
  ASSERT_EQ(Save(dir / "link.png", other), kSaved);
  // lstat looks at the link itself; stat would follow it and report the picture.
  ASSERT_EQ(lstat((dir / "link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  IMAGE back;
  ASSERT_TRUE(Load(&back, old));
  EXPECT_EQ(back.width(), 5);
}

TEST(PictureSave, RefusesToReplaceWhatItMayNotWrite) {
  TempDir dir;
  const IMAGE image = Patterned(3, 2);
  std::string error;

  ASSERT_EQ(mkdir((dir / "folder.png").c_str(), 0755), 0);
  EXPECT_EQ(Save(dir / "folder.png", image, &error), kit::ErrorKind::IsAFolder);
  EXPECT_TRUE(error.empty()) << "the reason says it all";
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(Save(dir / "pipe.png", image), kit::ErrorKind::NotAFile);

  ASSERT_EQ(symlink("nowhere.png", (dir / "dangling.png").c_str()), 0);
  EXPECT_EQ(Save(dir / "dangling.png", image), kit::ErrorKind::NotFound);
  // The save must not create the file that the dangling link points at.
  EXPECT_NE(access((dir / "nowhere.png").c_str(), F_OK), 0);

  // A read-only file in a folder open to all: renaming over it would succeed,
  // but it is not ours to replace. And a folder no one may write, its owner
  // included. Root may write anything, so as root the saves run as nobody,
  // for whom both are as closed as they are for their owner.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "closed").c_str(), 0555), 0);
  const std::string locked = dir / "locked.png";
  ASSERT_EQ(Save(locked, Patterned(1, 1)), kSaved);
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  const Bytes before = fixtures::ReadFile(locked);
  // The exit codes of the child, whose failures could not be recorded in this process. Each
  // outcome has its own, so that the parent can tell a wrong result from a machine on which the
  // check is impossible.
  enum : int { kRefused, kLockedReplaced, kCannotDrop, kClosedWritten, kWritesAnything };
  // Giving up root cannot be undone, so a child does it and the parent keeps its rights for the
  // remaining tests. The child leaves through _exit, which runs no destructors, so the parent's
  // objects are not cleaned up twice.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The groups go before the user id, because after setuid the process may no longer change
    // them. Skipping setgroups would leave root's extra groups in force.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(kCannotDrop);
    }
    // A process that may write what its mode forbids (a capability kept
    // without root's uid) cannot show the refusal.
    if (access(locked.c_str(), W_OK) == 0 || access((dir / "closed").c_str(), W_OK) == 0) _exit(kWritesAnything);
    if (Save(locked, image) != kit::ErrorKind::NoPermission) _exit(kLockedReplaced);
    // A new file in a folder that may not be written.
    _exit(Save(dir / "closed/new.png", image) == kit::ErrorKind::NoPermission ? kRefused : kClosedWritten);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == kCannotDrop) GTEST_SKIP() << "root here cannot become nobody";
  if (WEXITSTATUS(status) == kWritesAnything) GTEST_SKIP() << "this process may write files and folders of mode 0444";
  EXPECT_NE(WEXITSTATUS(status), kLockedReplaced) << "the read-only file was not refused";
  EXPECT_NE(WEXITSTATUS(status), kClosedWritten) << "the closed folder was not refused";
  EXPECT_EQ(WEXITSTATUS(status), kRefused);
  EXPECT_EQ(fixtures::ReadFile(locked), before);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"closed", "dangling.png", "folder.png", "locked.png", "pipe.png"}));
}

}  // namespace

namespace {

// The rows of `image` from `first`, `rows` of them, as a strip.
kit::picture::Strip RowsOf(const IMAGE& image, int first, int rows) {
  // The caller keeps `first` + `rows` within the image, except where a test wants a strip that is
  // too tall.
  return {image.row(first), image.width(), rows};
}

// Writes `image` through a picture file, cut into strips of the heights in
// `cuts` (repeated to the bottom).
Outcome WriteInStrips(const std::string& path, const IMAGE& image, const std::vector<int>& cuts,
                      std::string* error = nullptr) {
  // Follows the whole life of a PictureFile: create, write strips from the top down, commit. It
  // returns at the first failure, and the file object then ends without having been committed.
  auto created = kit::CreatePictureFile(Utf16(path).c_str(), image.width(), image.height());
  if (!created) return OutcomeOf(created.release_error(), error);
  kit::PictureFile& file = *created.value();
  for (int y = 0, i = 0; y < image.height(); ++i) {
    // Cuts of 7, 1, 64 on 203 rows cover 152 rows after eight strips, and the ninth is clipped
    // from 64 to 51. A 0 in the list makes an empty strip, which moves on in the list but not in
    // the picture, so at least one entry must be above 0.
    const int rows = std::min(cuts[std::size_t(i) % cuts.size()], image.height() - y);
    if (auto written = file.Write(RowsOf(image, y, rows)); !written) return OutcomeOf(written, error);
    y += rows;
  }
  return OutcomeOf(file.Commit(), error);
}

}  // namespace

TEST(PictureFile, AnyCutIntoStripsWritesTheFileSavePictureWrites) {
  TempDir dir;
  IMAGE image(97, 203);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const Rgba n = Noise(x, y);
      // Tiles of 8 x 8 pixels, a third of them noise, so that easy and hard areas alternate and an
      // encoder that adapts to its input has something to decide.
      image.at(x, y) = (x / 8 + y / 8) % 3 == 0 ? RGB(n.r, n.g, n.b) : Pattern(x, y);
    }
  // Row by row, uneven, all at once, split at a row that is no multiple of 8 and with empty strips
  // between. An encoder that works on blocks of rows has to carry leftovers from one strip to the
  // next.
  const std::vector<std::vector<int>> cuts = {{1}, {7, 1, 64}, {203}, {100, 103}, {0, 5}};
  for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.tiff", "a.webp"}) {
    SCOPED_TRACE(name);
    // The path is joined before `name` is appended, so this is "wholea.png", beside the "a.png"
    // written in strips.
    ASSERT_EQ(Save(dir / "whole" + name, image), kSaved);
    const Bytes whole = fixtures::ReadFile(dir / "whole" + name);
    for (const auto& cut : cuts) {
      SCOPED_TRACE(::testing::Message() << "strips of " << cut.front() << " rows first");
      std::string error;
      ASSERT_EQ(WriteInStrips(dir / name, image, cut, &error), kSaved) << error;
      // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files of bytes.
      EXPECT_TRUE(fixtures::ReadFile(dir / name) == whole) << "other bytes than the whole picture's";
    }
  }
}

// How many files in `folder` this process has open: a save's file, named or
// not named until it is whole.
int FilesOpenIn(const std::string& folder) {
  int count = 0;
  std::error_code error;
  // Each entry is a link to what a descriptor has open. For a file without a name Linux still
  // gives a path that starts with its folder, so such files are counted as well.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    // The slash keeps "/tmp/ab" from matching the folder "/tmp/a". Entries that went away while
    // being listed are passed over.
    count += !gone && target.rfind(folder + "/", 0) == 0;
  }
  return count;
}

TEST(PictureFile, AFileNotCommittedLeavesTheOldOneAndNothingElse) {
  TempDir dir;
  const std::string path = dir / "old.png";
  ASSERT_EQ(Save(path, Patterned(3, 3)), kSaved);
  const Bytes before = fixtures::ReadFile(path);
  const IMAGE image = Patterned(20, 30);
  const std::vector<std::string> onlyTheOld{"old.png"};
  {  // dropped half-way
    auto file = kit::CreatePictureFile(Utf16(path).c_str(), 20, 30);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.value()->Write(RowsOf(image, 0, 10)));
    // Shows that writing had really begun, so that the unchanged folder afterwards means the
    // unfinished file was discarded.
    EXPECT_EQ(FilesOpenIn(dir.path()), 1) << "no file being written";
  }
  EXPECT_EQ(fixtures::ReadFile(path), before);
  EXPECT_EQ(dir.List(), onlyTheOld);
  {  // committed with rows missing, then fed more rows than the picture has
    auto file = kit::CreatePictureFile(Utf16(path).c_str(), 20, 30);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.value()->Write(RowsOf(image, 0, 29)));
    // 29 of 30 rows were written, so the commit has to be refused and not leave a file with a row
    // missing.
    EXPECT_EQ(OutcomeOf(file.value()->Commit()), kit::ErrorKind::BadRequest);
    EXPECT_EQ(dir.List(), onlyTheOld);
    // This is the very row that was missing, but a refused commit is final: neither the late row
    // nor a second commit may succeed.
    EXPECT_TRUE(OutcomeOf(file.value()->Write(RowsOf(image, 29, 1))).has_value()) << "written on after a failure";
    EXPECT_TRUE(OutcomeOf(file.value()->Commit()).has_value());
  }
  {
    auto file = kit::CreatePictureFile(Utf16(path).c_str(), 20, 30);
    ASSERT_TRUE(file);
    // One row more than the 30 that were announced, and also more than `image` holds, so the strip
    // must be refused by its row count.
    EXPECT_EQ(OutcomeOf(file.value()->Write(RowsOf(image, 0, 31))), kit::ErrorKind::BadRequest);
  }
  EXPECT_EQ(fixtures::ReadFile(path), before);
  EXPECT_EQ(dir.List(), onlyTheOld);
}

TEST(PictureFile, WhatCanBeRefusedIsRefusedBeforeTheFirstRow) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "folder.png").c_str(), 0755), 0);
  const struct {
    const char* name;
    int width, height;
    kit::ErrorKind told;
    // Where the refusal is not about the format's size, the error must leave both at these
    // defaults. A .cur file is told as "ico".
    const char* format = "";  // for a size limit: the format and its limit told
    int limit = 0;
  } cases[] = {
      {"none", 4, 4, kit::ErrorKind::NoExtension},
      {"five.abcde", 4, 4, kit::ErrorKind::ExtensionTooLong},
      {"x.xyz", 4, 4, kit::ErrorKind::UnknownExtension},
      {"folder.png", 4, 4, kit::ErrorKind::IsAFolder},
      {"folder.png/", 4, 4, kit::ErrorKind::IsAFolder},
      {"empty.png", 0, 4, kit::ErrorKind::NothingToSave},
      // Beyond what the format holds, which its encoder would say only after every row.
      {"wide.ico", 257, 4, kit::ErrorKind::TooLargeForFormat, "ico", 256},
      {"high.cur", 4, 257, kit::ErrorKind::TooLargeForFormat, "ico", 256},
      {"wide.jpg", 65501, 1, kit::ErrorKind::TooLargeForFormat, "jpeg", 65500},
      {"high.jpeg", 1, 65501, kit::ErrorKind::TooLargeForFormat, "jpeg", 65500},
      {"wide.webp", 16384, 1, kit::ErrorKind::TooLargeForFormat, "webp", 16383},
      {"missing/x.png", 4, 4, kit::ErrorKind::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = kit::CreatePictureFile(Utf16(dir / c.name).c_str(), c.width, c.height);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, c.told);
    EXPECT_EQ(file.error().format, c.format);
    EXPECT_EQ(file.error().limit, c.limit);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"folder.png"});
  // At the formats' limits the file is begun.
  for (const auto& [name, width, height] : {std::tuple{"most.ico", 256, 256}, {"most.jpg", 65500, 1}, {"most.webp", 1, 16383}}) {
    SCOPED_TRACE(name);
    // The returned file object ends with the statement and is not committed, so the folder must
    // look the same afterwards.
    EXPECT_TRUE(kit::CreatePictureFile(Utf16(dir / name).c_str(), width, height));
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"folder.png"});
}

namespace {

// The pixels gdk-pixbuf decodes from the file at `path`, as RGB rows; empty
// when it cannot.
std::vector<std::uint8_t> DecodedByPixbuf(const std::string& path, int* width, int* height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return {};
  *width = gdk_pixbuf_get_width(pixbuf);
  *height = gdk_pixbuf_get_height(pixbuf);
  // The decoded picture may have a fourth channel and padded rows. The loop copies three channels
  // without padding, so that the results of two files can be compared as plain vectors.
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x)
      for (int c = 0; c < 3; ++c) rgb.push_back(rows[std::size_t(y) * std::size_t(stride) + std::size_t(x * channels + c)]);
  g_object_unref(pixbuf);
  return rgb;
}

}  // namespace

// The formats written by the program's own strip writers decode to exactly
// the pixels gdk-pixbuf's own savers' files decode to, lossy JPEG included
// (the same quality and settings).
TEST(PictureFile, OurWritersDecodeToThePixelsOfGdkPixbufsSavers) {
  TempDir dir;
  // Tiles of noise between tiles of Pattern, used both for the image saved here and for the file
  // written by gdk-pixbuf.
  auto paint = [](int x, int y) {
    const Rgba n = Noise(x, y);
    return (x / 8 + y / 8) % 3 == 0 ? n : PatternRgba(x, y);
  };
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {1, 37}, {61, 1}, {97, 203}, {640, 48}, {1200, 700}};  // the last in strips on every core
  for (const auto& size : sizes) {
    IMAGE image(size.width, size.height);
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) {
        const Rgba c = paint(x, y);
        image.at(x, y) = RGB(c.r, c.g, c.b);
      }
    for (const char* type : {"jpeg", "bmp", "tiff"}) {
      SCOPED_TRACE(::testing::Message() << type << ", " << size.width << " x " << size.height);
      const std::string ours = dir / "ours." + type, theirs = dir / "theirs." + type;
      ASSERT_EQ(Save(ours, image), kSaved);
      ASSERT_TRUE(fixtures::WriteWithPixbuf(theirs, type, size.width, size.height, false, paint));
      int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      // One decoder reads both files, so a difference can come from the writers alone.
      const auto a = DecodedByPixbuf(ours, &w1, &h1), b = DecodedByPixbuf(theirs, &w2, &h2);
      // Two files that could not be decoded would give two empty vectors, which are equal.
      ASSERT_FALSE(a.empty());
      EXPECT_EQ(w1, size.width);
      EXPECT_EQ(h1, size.height);
      EXPECT_TRUE(a == b) << "other pixels than gdk-pixbuf's file";
    }
  }
}

namespace {

// An image of `width` x `height` photo-like pixels, the kind whose savers' needs were measured.
IMAGE Busy(int width, int height) {
  // Smooth gradients that wrap at 256, with noise of at most 31 on top, since 255 / 8 is 31. The
  // result compresses neither as well as flat areas nor as badly as pure noise.
  IMAGE image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba n = Noise(x, y);
      image.at(x, y) = RGB(BYTE(x + n.r / 8), BYTE(y + n.g / 8), BYTE(x + y + n.b / 8));
    }
  return image;
}

}  // namespace

TEST(PictureSaveMemory, AWholePictureSaverThatWouldNotFitIsRefusedBeforeAnyWork) {
  TempDir dir;
  const std::string old = dir / "old.webp";
  ASSERT_EQ(Save(old, Patterned(2, 2)), kSaved);
  const Bytes before = fixtures::ReadFile(old);
  const struct {
    const char* name;
    int width, height;  // ICO holds 256 pixels a side at most
  } cases[] = {{"old.webp", 300, 200}, {"new.avif", 300, 200}, {"new.ico", 256, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IMAGE image = Busy(c.width, c.height);
    const std::string file = c.name;
    // The extension doubles as the format name, which works because these names have a single dot.
    const std::string format = file.substr(file.find('.') + 1);
    const std::uint64_t need = kit::picture::WholePictureSaveBytes(format, c.width, c.height);
    std::string error;
    {
      // One byte less than the saver is expected to need. Together with the save at exactly `need`
      // below, this pins the limit to the byte.
      const FakeMemory fake(need - 1);
      EXPECT_EQ(Save(dir / c.name, image, &error), kit::ErrorKind::TooLargeToSave);
      const auto created = kit::CreatePictureFile(Utf16(dir / c.name).c_str(), c.width, c.height);
      ASSERT_FALSE(created);
      // The megabytes needed and free, rounded up.
      EXPECT_EQ(created.error().figures[0], static_cast<long long>((need + (1 << 20) - 1) >> 20));
      EXPECT_EQ(created.error().figures[1], static_cast<long long>((need - 1 + (1 << 20) - 1) >> 20));
    }
    EXPECT_EQ(fixtures::ReadFile(old), before);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"old.webp"}) << "a file was written";
    // Set after the first figure ended with its block, as the end of that one removes the
    // variable.
    const FakeMemory fake(need);
    TempDir elsewhere;
    EXPECT_EQ(Save(elsewhere / c.name, image, &error), kSaved) << error;
  }
}

TEST(PictureSaveMemory, TheStripWritersNeedNoMoreThanAFewStrips) {
  // One megabyte free: the whole-picture savers would need many times that,
  // the strip writers hold a few strips.
  TempDir dir;
  const IMAGE image = Busy(1500, 1000);
  // 1 MiB, while the image alone has 1.5 million pixels, so a saver that is checked against a copy
  // of the whole picture is refused.
  const FakeMemory fake(std::uint64_t(1) << 20);
  for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.tif"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_EQ(Save(dir / name, image, &error), kSaved) << error;
  }
  // The contrast to the loop above: the low figure is in force, and WebP, which is saved as a
  // whole picture, is refused by it.
  EXPECT_EQ(Save(dir / "a.webp", image), kit::ErrorKind::TooLargeToSave);
}

namespace {

// A memory cgroup of its own below this process's (v2, else v1), for a child
// to move into; empty when this machine does not let us make one.
class MemoryCgroup {
 public:
  // Tries the lines of /proc/self/cgroup in turn and keeps the first cgroup that can be both
  // created and limited. If none works `folder_` stays empty, which made() reports and the test
  // takes as a reason to skip.
  explicit MemoryCgroup(std::uint64_t limit) {
    const Bytes cgroups = fixtures::ReadFile("/proc/self/cgroup");
    std::istringstream lines(cgroups);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t first = line.find(':'), second = line.find(':', first + 1);
      if (second == std::string::npos) continue;
      // The commas at both ends let ",memory," match a whole name in a list such as "cpu,memory".
      // "4:memory:/box" gives ",memory," and the path "/box"; the v2 line "0::/app" has no
      // controllers and gives ",,".
      std::string controllers(1, ',');
      controllers.append(line, first + 1, second - first - 1).push_back(',');
      const std::string path = line.substr(second + 1);
      const bool v2 = line.compare(0, 2, "0:") == 0 && controllers == ",,";
      const std::string mount = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
      if (!v2 && controllers.find(",memory,") == std::string::npos) continue;
      // This file exists at the root of a v2 mount. Without it /sys/fs/cgroup is laid out for v1,
      // and the v2 line does not lead to a folder there.
      if (v2 && access("/sys/fs/cgroup/cgroup.controllers", F_OK) != 0) continue;
      const std::string folder = mount + (path == "/" ? "" : path) + "/textfx-save-test-" + std::to_string(getpid());
      if (mkdir(folder.c_str(), 0755) != 0) continue;
      if (fixtures::WriteFile(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), std::to_string(limit))) {
        folder_ = folder;
        return;
      }
      // The folder could be made but not limited, so it is taken away again before the next line
      // is tried.
      rmdir(folder.c_str());
    }
  }
  // The kernel removes a cgroup only when no process is left in it, so the children that joined
  // must have been waited for by then.
  ~MemoryCgroup() {
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  bool made() const { return !folder_.empty(); }
  // Moves the calling process in.
  bool Join() const { return fixtures::WriteFile(folder_ + "/cgroup.procs", std::to_string(getpid())); }

 private:
  std::string folder_;
};

}  // namespace

TEST(PictureSaveMemory, InAMemoryCgroupEverySaveEndsWellInsteadOfBeingKilled) {
  // A 2000 x 1500 picture (12 MB of pixels, made before the child moves in)
  // in 96 MB: the strip writers fit, WebP (expected to take 72 MB) does too,
  // AVIF (110 MB) would not and is refused before it starts; without the
  // check the kernel would end the process.
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's own memory does not fit such a limit";
#endif
  const MemoryCgroup cgroup(std::uint64_t(96) << 20);
  if (!cgroup.made()) GTEST_SKIP() << "no memory cgroup can be made here";
  TempDir dir;
  const IMAGE image = Busy(2000, 1500);
  const struct {
    const char* name;
    Outcome told;
  } cases[] = {{"a.png", kSaved},  {"a.jpg", kSaved},  {"a.bmp", kSaved},
               {"a.tiff", kSaved}, {"a.webp", kSaved}, {"a.avif", kit::ErrorKind::TooLargeToSave}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The variable would take the place of the measured figure, and here the limit of the cgroup
      // is what has to be found.
      unsetenv("TEXTFX_AVAILABLE_MEMORY");
      // A code of its own, so that a child that could not join is not mistaken for a save with a
      // wrong outcome.
      if (!cgroup.Join()) _exit(3);
      _exit(Save(dir / c.name, image) == c.told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The kernel enforces the limit by killing the process, which shows here as an end by signal
    // and not as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another outcome than expected";
    // The file must exist exactly when the save was expected to succeed; a refused one leaves
    // nothing under its name.
    EXPECT_EQ(access((dir / c.name).c_str(), F_OK) == 0, !c.told.has_value());
  }
  const auto names = dir.List();
  for (const std::string& name : names) EXPECT_EQ(name.rfind(".textfx-save-", 0), std::string::npos) << name;
}
