// SPDX-License-Identifier: MIT
// The picture text from file to file: the same bytes as loading, drawing and
// saving the whole picture, and every refusal leaving the output as it was.
#include <gtest/gtest.h>

// The Win32 names first: GLib defines TRUE and FALSE as macros.
#include "kit/kit.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "effects/picture_stream.h"
#include "kit/kit.h"
#include "kit/utf.h"
#include "support/window_fixture.h"

namespace {

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/textfx-stream-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
  }

 private:
  std::string path_;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture of fine detail and colour, written by gdk-pixbuf as `type`.
bool WritePicture(const std::string& path, const char* type, int width, int height, bool alpha = false) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (!pixbuf) return false;
  const int channels = alpha ? 4 : 3;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + std::size_t(y) * std::size_t(stride) + std::size_t(x) * channels;
      const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
      p[0] = guchar(x * 3 + (h >> 24) % 32);
      p[1] = guchar(y * 5 + (h >> 16) % 32);
      p[2] = guchar((x + y) * 2 + (h >> 8) % 64);
      if (alpha) p[3] = guchar(h >> 4);
    }
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// The job as the window does it, step by step, on the whole picture.
bool WholePicture(const std::string& picture, const std::u16string& text, bool wrap, const std::string& output) {
  IMAGE image;
  if (!kit::LoadPicture(&image, kit::ToUtf16(picture).c_str())) return false;
  if (!DrawPictureText(image, text.c_str(), &image, wrap)) return false;
  return bool(kit::SavePicture(kit::ToUtf16(output).c_str(), &image));
}

kit::ErrorOr<void> Render(const std::string& picture, const std::u16string& text, bool wrap,
                          const std::string& output) {
  return RenderPictureTextFile(kit::ToUtf16(picture).c_str(), text.c_str(), wrap, kit::ToUtf16(output).c_str());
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
    const std::string expected = folder / (std::string("whole-") + c.out);
    ASSERT_TRUE(WholePicture(in, text, c.wrap, expected));
    ASSERT_TRUE(Render(in, text, c.wrap, folder / c.out));
    EXPECT_EQ(Contents(folder / c.out), Contents(expected));
  }
}

TEST_F(PictureStream, ARefusalWritesNothingAndKeepsTheOutput) {
  Folder folder;
  const std::string picture = folder / "p.png";
  ASSERT_TRUE(WritePicture(picture, "png", 20, 10));
  {
    std::ofstream(folder / "noise.png") << "not a picture";
    std::ofstream(folder / "kept.png") << "old";
  }
  struct Case {
    const char* name;
    std::string picture, output;
    kit::ErrorKind kind;
  } cases[] = {
      {"missing picture", folder / "missing.png", folder / "kept.png", kit::ErrorKind::CannotOpen},
      {"not a picture", folder / "noise.png", folder / "kept.png", kit::ErrorKind::NotAPicture},
      {"unknown extension", picture, folder / "kept.xyz", kit::ErrorKind::UnknownExtension},
      {"no extension", picture, folder / "kept", kit::ErrorKind::NoExtension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = Render(c.picture, u"Hi", false, c.output);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().kind, c.kind);
    EXPECT_EQ(Contents(folder / "kept.png"), "old");
    EXPECT_EQ(folder.Names().size(), 3u) << "a file was left behind";
  }
}

}  // namespace
