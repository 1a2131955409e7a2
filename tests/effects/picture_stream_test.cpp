// SPDX-License-Identifier: MIT
// The picture text from file to file: the same bytes as loading, drawing and
// saving the whole picture, and every refusal leaving the output as it was.
#include <gtest/gtest.h>

#include "kit/kit.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "effects/picture_stream_strips.h"
#include "kit/kit.h"
#include "kit/utf.h"
#include "kit/text/text.h"
#include "support/window_fixture.h"

namespace {

// Checks the picture text job at two levels. File to file, a test writes a generated picture into
// a folder of its own, makes the expected file with WholePicture, runs Render on the same input
// and compares the bytes of the two results. Below that, DrawPictureTextStrips is run between
// ImageRows, which hands out the rows of an image in memory, and the sink of Collected, which puts
// the strips together again, so pixels, strip sizes and failures can be checked without files. The
// expected result has to be made before it is compared, and errors are read only after an
// assertion that the call failed.
class Folder {
 public:
  Folder() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal. The name is copied into path_ before the array goes away.
    char name[] = "/tmp/textfx-stream-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Folder() {
    // With an error code passed in, a failed removal is reported there and dropped, where the
    // other overload would throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // folder under the other.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Bare names of the direct entries, subfolders included, in no set order; the tests rely on
  // their number only.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
  }

 private:
  std::string path_;
};

std::string Contents(const std::string& path) {
  // Binary mode keeps every byte as it is. A file that cannot be opened reads as an empty string,
  // so a comparison with "old" also fails when the file has gone.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture of fine detail and colour, written by gdk-pixbuf as `type`.
bool WritePicture(const std::string& path, const char* type, int width, int height, bool alpha = false) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (!pixbuf) return false;
  const int channels = alpha ? 4 : 3;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows may be padded, so the start of a row is found from the stride and not from width times
  // channels.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + std::size_t(y) * std::size_t(stride) + std::size_t(x) * channels;
      // Unsigned arithmetic wraps, which gives the same noise on every run. At (0, 1) h is 40503,
      // or 0x9E37: red is 0, green 5 + 0, blue 2 + 158 % 64 = 32, and alpha, where there is one,
      // the low byte of 0x9E3, which is 227. Larger sums are cut to their low byte by the casts.
      const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
      p[0] = guchar(x * 3 + (h >> 24) % 32);
      p[1] = guchar(y * 5 + (h >> 16) % 32);
      p[2] = guchar((x + y) * 2 + (h >> 8) % 64);
      if (alpha) p[3] = guchar(h >> 4);
    }
  // The result is held in a variable so that the pixbuf is released whether or not the save
  // worked. The first null ends an empty list of options, the second asks for no error details.
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// The job as the window does it, step by step, on the whole picture.
bool WholePicture(const std::string& picture, const std::u16string& text, bool wrap, const std::string& output) {
  IMAGE image;
  if (!kit::LoadPicture(&image, kit::ToUtf16(picture).c_str())) return false;
  // The image is both source and destination here, so the text is drawn in place.
  if (!DrawPictureText(image, text.c_str(), &image, wrap)) return false;
  return bool(kit::SavePicture(kit::ToUtf16(output).c_str(), &image));
}

kit::ErrorOr<void> Render(const std::string& picture, const std::u16string& text, bool wrap,
                          const std::string& output) {
  // The converted paths are temporaries that live until the end of this full expression, so their
  // pointers hold for the whole call.
  return RenderPictureTextFile(kit::ToUtf16(picture).c_str(), text.c_str(), wrap, kit::ToUtf16(output).c_str());
}

// A character whose ink stands above its cell, found by drawing it.
std::u16string InkAboveItsCell() {
  // Which of these qualifies depends on the fonts in use, so each is measured in turn and the
  // first with ink above is taken.
  for (const char16_t* c : {u"\u4B41", u"\u5042", u"\u5D70", u"\u71F7", u"\u77E6", u"\u7ABB", u"\u7B7C", u"\u8FA0"})
    if (kit::TextInkAbove(c) > 0) return c;
  // Empty when none qualifies: the strip test asserts against that, while the file test just goes
  // on with a shorter text.
  return {};
}

// The rows of an image, as a picture file would give them; fails from
// `failAt` rows on.
class ImageRows : public kit::PictureRows {
 public:
  // Only a reference to the image is kept, so the image has to outlive the reader. With the
  // default of -1 no read fails.
  explicit ImageRows(const IMAGE& image, int failAt = -1) : image_(image), failAt_(failAt) {}
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  kit::ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override {
    // The whole request is refused before a pixel is copied if any of its rows lies at or past
    // failAt_. With failAt 37 and strips of 10, the reads ending at rows 10, 20 and 30 succeed and
    // the next, ending at 40, fails.
    if (failAt_ >= 0 && next_ + count > failAt_)
      return kit::Error::From(kit::ErrorKind::NotAPicture, "the file is cut off");
    // next_ moves on with each row and is kept between calls, so a read goes on where the last one
    // ended. The stride counts pixels, not bytes.
    for (int r = 0; r < count; ++r, ++next_)
      for (int x = 0; x < width(); ++x)  // top bytes set, as a decoder may leave them
        pixels[r * stride + x] = image_.at(x, next_) | 0xFF000000u;
    return {};
  }

 private:
  const IMAGE& image_;
  int failAt_;
  int next_ = 0;
};

// The strips a sink was given, put together; fails at strip `failAt`.
struct Collected {
  // Must be given the full picture size before the first strip comes, as the sink writes into it
  // by row and takes the width from it.
  IMAGE image;
  int strips = 0, rows = 0, widest = 0;
  int failAt = -1;
  // The returned function holds this object's address, so the object must stay alive and in place
  // for as long as the sink is used.
  StripSink Sink() {
    return [this](const kit::picture::Strip& strip) -> kit::ErrorOr<void> {
      // Compared before the count goes up, so failAt counts from zero: 2 accepts two strips and
      // refuses the third, leaving strips at 2. The default of -1 never matches.
      if (strips == failAt) return kit::Error::From(kit::ErrorKind::NoRoom, "the disk is full");
      ++strips;
      widest = std::max(widest, strip.rows);
      // rows runs on across calls, which places each strip directly below the one before it.
      for (int r = 0; r < strip.rows; ++r, ++rows)
        for (int x = 0; x < image.width(); ++x) image.at(x, rows) = strip.pixels[r * strip.stride + x];
      return {};
    };
  }
};

IMAGE Picture(int width, int height) {
  IMAGE picture(width, height);
  // Blocks 3 wide and 5 high, repeating along both axes, are pure black; elsewhere the hash
  // shifted right by 8 fits in 24 bits, and the 0x10 keeps it from being zero. (0, 0) gives 0; at
  // (3, 0) the block sum is 1, the hash 0xDAA66D13, and the pixel 0xDAA67D.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.at(x, y) = (x / 3 + y / 5) % 7 == 0 ? 0 : (COLORREF(x) * 2654435761u ^ COLORREF(y) * 40503u) >> 8 | 0x10;
  return picture;
}

// The same bytes, in every format.
void ExpectSameFile(const std::string& actual, const std::string& expected) {
  // Compared inside EXPECT_TRUE so that a failure prints the two paths and not the binary
  // contents.
  EXPECT_TRUE(Contents(actual) == Contents(expected)) << actual << " differs from " << expected;
}

class PictureStream : public FreshWindow {};

TEST_F(PictureStream, WritesTheBytesOfTheWholePictureSteps) {
  Folder folder;
  struct Case {
    const char* type;
    const char* in;
    const char* out;
    int width, height;
    bool wrap;
  } cases[] = {
      {"jpeg", "a.jpg", "a.png", 173, 95, false},
      {"png", "b.png", "b.jpg", 61, 200, true},
      {"bmp", "c.bmp", "c.png", 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string in = folder / c.in;
    ASSERT_TRUE(WritePicture(in, c.type, c.width, c.height));
    const std::u16string text = u"Hi 文字";
    // The prefix keeps the expected file apart from the job's own output, which lies in the same
    // folder.
    const std::string expected = folder / (std::string("whole-") + c.out);
    ASSERT_TRUE(WholePicture(in, text, c.wrap, expected));
    ASSERT_TRUE(Render(in, text, c.wrap, folder / c.out));
    ExpectSameFile(folder / c.out, expected);
  }
}

TEST_F(PictureStream, ARefusalWritesNothingAndKeepsTheOutput) {
  Folder folder;
  const std::string picture = folder / "p.png";
  ASSERT_TRUE(WritePicture(picture, "png", 20, 10));
  {
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // disk before a case reads them.
    std::ofstream(folder / "noise.png") << "not a picture";
    std::ofstream(folder / "kept.png") << "old";
  }
  struct Case {
    const char* name;
    std::string picture, output;
    kit::ErrorKind kind;
    kit::ErrorStep step;
  } cases[] = {
      {"missing picture", folder / "missing.png", folder / "kept.png", kit::ErrorKind::NotFound,
       kit::ErrorStep::Read},
      {"not a picture", folder / "noise.png", folder / "kept.png", kit::ErrorKind::NotAPicture,
       kit::ErrorStep::Read},
      {"unknown extension", picture, folder / "kept.xyz", kit::ErrorKind::UnknownExtension, kit::ErrorStep::Write},
      {"no extension", picture, folder / "kept", kit::ErrorKind::NoExtension, kit::ErrorStep::Write},
      {"a folder as the output", picture, folder / "folder.png", kit::ErrorKind::IsAFolder, kit::ErrorStep::Write},
  };
  // The table holds only paths, so the folder can be made after it, but it has to exist before the
  // cases run.
  std::filesystem::create_directory(folder / "folder.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = Render(c.picture, u"Hi", false, c.output);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().kind, c.kind);
    EXPECT_EQ(rendered.error().step, c.step);
    // Checked after every case, also where the output has another name.
    EXPECT_EQ(Contents(folder / "kept.png"), "old");
    // The four are p.png, noise.png, kept.png and folder.png; a partial or temporary file, or a
    // new kept.xyz or kept, would make five.
    EXPECT_EQ(folder.Names().size(), 4u) << "a file was left behind";
  }
}

}  // namespace

namespace {

// Strips of every height from one row to the whole picture, across the text's
// lines and the 64-pixel words of the ink, give DrawPictureText's pixels.
TEST_F(PictureStream, StripsOfAnyHeightGiveTheWholePicturesPixels) {
  const std::u16string tall = InkAboveItsCell();
  ASSERT_FALSE(tall.empty()) << "no character of the fonts stands above its cell";
  const std::u16string texts[] = {u"Hi 文字", u"ab" + tall + u"c"};
  struct Size {
    int width, height;
  } sizes[] = {{1, 1}, {57, 1}, {1, 77}, {61, 50}, {129, 83}};
  for (const std::u16string& text : texts)
    for (const Size size : sizes)
      for (const bool wrap : {false, true}) {
        const int th = kit::TextHeight(text.c_str());
        // Heights around th put the strip edges just before, on and just after the edge of a text
        // line; 7 cuts across lines, and the last takes the picture in one strip.
        for (const int stripRows : {1, th - 1, th, th + 1, 7, size.height}) {
          SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", strips of " +
                       std::to_string(stripRows) + (wrap ? ", wrapped, " : ", ") + kit::ToUtf8(text));
          const IMAGE picture = Picture(size.width, size.height);
          IMAGE expected = picture;
          ASSERT_TRUE(DrawPictureText(expected, text.c_str(), &expected, wrap));
          ImageRows rows(picture);
          Collected got{IMAGE(size.width, size.height)};
          ASSERT_TRUE(DrawPictureTextStrips(rows, text.c_str(), wrap, got.Sink(), stripRows));
          EXPECT_EQ(got.rows, size.height);
          // th - 1 may come to less than one row, and a strip still has at least one.
          EXPECT_LE(got.widest, std::max(1, stripRows));
          // Counted so that a bad combination gives one failure and not one for each pixel. Only
          // the expected side is masked: a strip that still carries the top byte set by ImageRows
          // counts as a miss.
          int misses = 0;
          for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
              misses += got.image.at(x, y) != (expected.at(x, y) & 0xFFFFFF);
          EXPECT_EQ(misses, 0);
        }
      }
}

TEST_F(PictureStream, AFailureOnEitherSideEndsTheStripsAtOnce) {
  const IMAGE picture = Picture(40, 100);
  {
    SCOPED_TRACE("the picture's data damaged at row 37");
    ImageRows rows(picture, 37);
    Collected got{IMAGE(40, 100)};
    const auto drawn = DrawPictureTextStrips(rows, u"Hi", false, got.Sink(), 10);
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error().kind, kit::ErrorKind::NotAPicture);
    // ImageRows gives its error a kind but no step, so the step shows that the failure was put
    // down to the reading side; in the block below, Write does the same for the sink.
    EXPECT_EQ(drawn.error().step, kit::ErrorStep::Read);
    EXPECT_EQ(got.rows, 30) << "only whole strips before the damage are written";
  }
  {
    SCOPED_TRACE("the writer fails at its third strip");
    ImageRows rows(picture);
    Collected got{IMAGE(40, 100)};
    got.failAt = 2;
    const auto drawn = DrawPictureTextStrips(rows, u"Hi", true, got.Sink(), 10);
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error().kind, kit::ErrorKind::NoRoom);
    EXPECT_EQ(drawn.error().step, kit::ErrorStep::Write);
    EXPECT_EQ(got.strips, 2);
  }
}

// The progress is told after each strip is written, in row order, up to the
// picture's height; strips of a row and of a few rows, so that the strips
// are drawn on the workers while the next ones are read.
TEST_F(PictureStream, ProgressFollowsTheStripsWrittenInRowOrder) {
  const IMAGE picture = Picture(70, 120);
  // 7 does not divide 120: seventeen strips reach row 119 and an eighteenth holds the one row
  // left.
  for (const int stripRows : {1, 7, 120}) {
    SCOPED_TRACE("strips of " + std::to_string(stripRows));
    ImageRows rows(picture);
    Collected got{IMAGE(70, 120)};
    std::vector<int> told;
    const auto drawn = DrawPictureTextStrips(rows, u"Hi", false, got.Sink(), stripRows, [&](int done, int total) {
      EXPECT_EQ(total, 120);
      // The sink has raised got.rows by the time its strip counts as written, so equality pins
      // each call between two strips.
      EXPECT_EQ(done, got.rows) << "told before the strip was written, or after the next one";
      told.push_back(done);
    });
    ASSERT_TRUE(drawn);
    ASSERT_EQ(int(told.size()), got.strips);
    // For strips of 7, entry 16 is 119 and entry 17 is min(120, 126) = 120.
    for (std::size_t i = 0; i < told.size(); ++i)
      EXPECT_EQ(told[i], std::min(120, int(i + 1) * stripRows));
  }
}

// From file to file: JPEG and PNG pictures are streamed into every format
// written by strips, the others loaded whole, and the bytes are always those
// of the whole-picture steps. Small strips through the real readers and
// writers cross the strip boundaries a default strip would not.
TEST_F(PictureStream, FilesGetTheBytesOfTheWholePictureStepsInEveryFormat) {
  Folder folder;
  struct Case {
    const char* type;
    const char* in;
    const char* out;
    int width, height;
    bool alpha = false;
  } cases[] = {
      {"jpeg", "photo.jpg", "photo.png", 150, 97},      {"jpeg", "photo.jpg", "result.jpg", 150, 97},
      {"png", "drawing.png", "result.png", 91, 64},    {"png", "drawing.png", "drawing.tif", 91, 64},
      {"png", "clear.png", "clear.bmp", 33, 40, true},  {"jpeg", "tiny.jpg", "tiny.png", 1, 1},
      {"png", "row.png", "row-result.png", 200, 1},            {"jpeg", "column.jpg", "column.png", 1, 120},
      {"bmp", "whole.bmp", "whole.png", 45, 30},        {"jpeg", "whole-out.jpg", "whole-out.webp", 45, 30},
  };
  const std::u16string text = u"Hi " + InkAboveItsCell() + u"文字";
  for (const Case& c : cases)
    for (const bool wrap : {false, true}) {
      SCOPED_TRACE(std::string(c.in) + " to " + c.out + (wrap ? ", wrapped" : ""));
      const std::string in = folder / c.in, out = folder / c.out;
      ASSERT_TRUE(WritePicture(in, c.type, c.width, c.height, c.alpha));
      const std::string expected = folder / (std::string("whole-") + c.out);
      ASSERT_TRUE(WholePicture(in, text, wrap, expected));
      ASSERT_TRUE(Render(in, text, wrap, out));
      ExpectSameFile(out, expected);

      // The picture replaced by its own result: read to its end before the
      // result is put in its place.
      if (std::filesystem::path(in).extension() == std::filesystem::path(out).extension()) {
        const std::string same = folder / (std::string("same-") + c.in);
        // Works on a copy because the input is opened again further down. Overwriting is needed as
        // the second wrap round finds the file left by the first.
        std::filesystem::copy_file(in, same, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(Render(same, text, wrap, same));
        ExpectSameFile(same, expected);
      }

      auto opened = kit::OpenPictureRows(kit::ToUtf16(in).c_str());
      ASSERT_TRUE(opened);
      // A successful result may hold a null reader, for a picture that is not read by strips. The
      // reader is dereferenced below, so such cases have to leave here.
      if (!opened.value() || !kit::SavesByStrips(kit::ToUtf16(out).c_str())) continue;
      for (const int stripRows : {1, 13}) {
        // Read takes no row number and only moves forward, so each strip height needs a freshly
        // opened reader.
        auto reopened = kit::OpenPictureRows(kit::ToUtf16(in).c_str());
        ASSERT_TRUE(reopened);
        auto file = kit::CreatePictureFile(kit::ToUtf16(out).c_str(), c.width, c.height);
        ASSERT_TRUE(file);
        ASSERT_TRUE(DrawPictureTextStrips(
            *reopened.value(), text.c_str(), wrap,
            [&](const kit::picture::Strip& strip) { return file.value()->Write(strip); }, stripRows));
        // The file is compared only after this, once all strips are written and the result is put
        // in its place.
        ASSERT_TRUE(file.value()->Commit());
        SCOPED_TRACE("strips of " + std::to_string(stripRows));
        ExpectSameFile(out, expected);
      }
      // Both wrap rounds use the same names, so the files are removed here and the second round
      // starts without them.
      unlink(expected.c_str());
      unlink(out.c_str());
    }
}

// A picture found damaged part way is told as the whole-picture load tells
// it, as the window would tell it; nothing is left of the streamed file.
TEST_F(PictureStream, APictureDamagedPartWayIsToldAsTheWholeLoadTellsIt) {
  Folder folder;
  const std::string whole = folder / "whole.jpg", cut = folder / "cut.jpg", out = folder / "out.png";
  ASSERT_TRUE(WritePicture(whole, "jpeg", 600, 400));
  const std::string bytes = Contents(whole);
  // Keeps the first two thirds of the bytes, 666 of 1000 for example: the header with the
  // picture's size survives and the end of the data is missing.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
  std::ofstream(out) << "old";

  IMAGE image;
  const auto loaded = kit::LoadPicture(&image, kit::ToUtf16(cut).c_str());
  const auto rendered = Render(cut, u"Hi", false, out);
  ASSERT_FALSE(loaded);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().kind, kit::ErrorKind::CutOff);
  EXPECT_EQ(loaded.error().kind, kit::ErrorKind::CutOff);
  EXPECT_EQ(rendered.error().figures[0], loaded.error().figures[0]);
  // The height given to WritePicture, so the error carries the full height and not the rows that
  // could be read.
  EXPECT_EQ(rendered.error().figures[1], 400);
  EXPECT_EQ(Contents(out), "old");
  // The three are whole.jpg, cut.jpg and out.png.
  EXPECT_EQ(folder.Names().size(), 3u) << "a temporary file was left behind";
}

}  // namespace
