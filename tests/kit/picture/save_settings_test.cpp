// SPDX-License-Identifier: MIT
// Saving beyond the file name: a format and a quality chosen by the caller, and a picture written
// straight to a descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "kit/kit.h"
#include "kit/picture/picture_fixtures.h"
#include "kit/utf.h"

namespace {

std::u16string Utf16(const std::string& text) { return kit::ToUtf16(text); }

// A picture of a few colours, with rows that differ.
IMAGE Sample(int width, int height) {
  IMAGE image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.row(y)[x] = RGB(x * 255 / width, y * 255 / height, (x ^ y) & 0xFF);
  return image;
}

TEST(SaveSettings, TheFormatAndTheQualityAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    const char* path;
    const char* format;
    int quality;
    int descriptor;
    std::optional<kit::ErrorKind> refused;
  };
  const Case cases[] = {
      {"o.jpg", "", 80, -1, {}},
      {"o.WEBP", "", 1, -1, {}},
      {"o.jpeg", "", 100, -1, {}},
      {"o.png", "", 80, -1, kit::ErrorKind::BadRequest},
      {"o.tif", "", 80, -1, kit::ErrorKind::BadRequest},
      {"o.jpg", "", 101, -1, kit::ErrorKind::BadRequest},
      {"o.jpg", "", -1, -1, kit::ErrorKind::BadRequest},
      // The format named wins over the name's extension, or its lack.
      {"o.png", "jpg", 50, -1, {}},
      {"o.jpg", "png", 50, -1, kit::ErrorKind::BadRequest},
      {"o", "BMP", 0, -1, {}},
      {"o.png", "gif", 0, -1, kit::ErrorKind::UnknownExtension},
      {"o.png", "pngxx", 0, -1, kit::ErrorKind::ExtensionTooLong},
      {"", "png", 0, -1, kit::ErrorKind::NothingToSave},
      // To a descriptor the path may be empty, and names the format when no format is.
      {"", "png", 0, 1, {}},
      {"-", "", 0, 1, kit::ErrorKind::NoExtension},
      {"x.bmp", "", 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.format + " " + std::to_string(c.quality));
    kit::SaveSettings settings;
    settings.format = Utf16(c.format);
    settings.quality = c.quality;
    settings.descriptor = c.descriptor;
    const auto checked = kit::CheckPictureName(Utf16(c.path).c_str(), settings);
    ASSERT_EQ(checked.is_error(), c.refused.has_value());
    if (c.refused) {
      EXPECT_EQ(checked.error().kind, *c.refused);
    }
  }
}

// What a save to the write end of a pipe puts through it.
std::string SaveThroughPipe(const IMAGE& image, const char* format) {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
  });
  kit::SaveSettings settings;
  settings.format = Utf16(format);
  settings.descriptor = ends[1];
  EXPECT_TRUE(kit::SavePicture(u"", &image, settings));
  close(ends[1]);
  reader.join();
  close(ends[0]);
  return got;
}

TEST(SaveSettings, APipeGetsTheBytesOfTheFileInEveryFormatAndNothingIsLeftBehind) {
  fixtures::TempDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  const IMAGE image = Sample(301, 203);
  for (const char* format : {"png", "jpg", "bmp", "tiff", "webp"}) {
    SCOPED_TRACE(format);
    const std::string file = dir / (std::string("saved.") + format);
    ASSERT_TRUE(kit::SavePicture(Utf16(file).c_str(), &image));
    const std::string expected = fixtures::ReadFile(file);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(SaveThroughPipe(image, format) == expected);
    std::remove(file.c_str());
  }
  EXPECT_TRUE(dir.List().empty());
  unsetenv("TMPDIR");
}

TEST(SaveSettings, TheQualityReachesTheJpegAndWebpEncoders) {
  fixtures::TempDir dir;
  const IMAGE image = Sample(320, 240);
  for (const char* format : {"jpg", "webp"}) {
    SCOPED_TRACE(format);
    std::size_t previous = 0;
    for (int quality : {5, 50, 100}) {
      kit::SaveSettings settings;
      settings.quality = quality;
      const std::string file = dir / (std::to_string(quality) + "." + format);
      ASSERT_TRUE(kit::SavePicture(Utf16(file).c_str(), &image, settings));
      const std::size_t size = fixtures::ReadFile(file).size();
      EXPECT_GT(size, previous) << quality;
      previous = size;
    }
  }
  // JPEG's default is 75, gdk-pixbuf's.
  kit::SaveSettings at75;
  at75.quality = 75;
  ASSERT_TRUE(kit::SavePicture(Utf16(dir / "default.jpg").c_str(), &image));
  ASSERT_TRUE(kit::SavePicture(Utf16(dir / "75.jpg").c_str(), &image, at75));
  EXPECT_EQ(fixtures::ReadFile(dir / "default.jpg"), fixtures::ReadFile(dir / "75.jpg"));
}

TEST(SaveSettings, AFailedWriteToADescriptorIsTold) {
  const IMAGE image = Sample(64, 48);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  // SIGPIPE is the caller's to ignore, as the command line does.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  for (const char* format : {"png", "bmp"}) {
    kit::SaveSettings settings;
    settings.format = Utf16(format);
    settings.descriptor = ends[1];
    const auto saved = kit::SavePicture(u"", &image, settings);
    ASSERT_TRUE(saved.is_error()) << format;
    EXPECT_EQ(saved.error().kind, kit::ErrorKind::ReaderGone) << format;
    EXPECT_EQ(saved.error().place, "") << "the descriptor's own failure";
  }
  sigaction(SIGPIPE, &old, nullptr);
  close(ends[1]);
}

// BMP and TIFF go through a file in $TMPDIR: where that cannot be made, the
// reason names the folder, not only the system's words for it.
TEST(SaveSettings, ATemporaryFolderThatCannotBeUsedIsNamed) {
  fixtures::TempDir dir;
  const IMAGE image = Sample(64, 48);
  const std::string missing = dir / "no-such-folder";
  const std::string file = dir / "file";
  ASSERT_TRUE(fixtures::WriteFile(file, "not a folder"));
  for (const std::string& folder : {missing, file}) {
    SCOPED_TRACE(folder);
    setenv("TMPDIR", folder.c_str(), 1);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    kit::SaveSettings settings;
    settings.format = u"bmp";
    settings.descriptor = ends[1];
    const auto saved = kit::SavePicture(u"", &image, settings);
    unsetenv("TMPDIR");
    close(ends[0]);
    close(ends[1]);
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().place, folder);
    EXPECT_EQ(saved.error().kind, folder == missing ? kit::ErrorKind::NotFound : kit::ErrorKind::NotAFolder);
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"file"}));

  // Made, but it outgrows the file size limit: the folder is named too.
  setenv("TMPDIR", dir.path().c_str(), 1);
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);

  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  const IMAGE larger = Sample(320, 240);  // 225 KB as BMP, over 4 KB as TIFF
  // At the first bytes (the header, as the writer is made) and part way.
  for (const auto& [format, bytes] : {std::pair{u"bmp", 1}, {u"bmp", 4096}, {u"tiff", 1}, {u"tiff", 4096}}) {
    SCOPED_TRACE(kit::ToUtf8(format) + " " + std::to_string(bytes));
    const rlimit limit{rlim_t(bytes), before.rlim_max};
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    kit::SaveSettings settings;
    settings.format = format;
    settings.descriptor = ends[1];
    const auto saved = kit::SavePicture(u"", &larger, settings);
    setrlimit(RLIMIT_FSIZE, &before);
    close(ends[0]);
    close(ends[1]);
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().kind, kit::ErrorKind::FileTooBig);
    EXPECT_EQ(saved.error().place, dir.path());
  }
  sigaction(SIGXFSZ, &old, nullptr);
  unsetenv("TMPDIR");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"file"}));
}

}  // namespace
