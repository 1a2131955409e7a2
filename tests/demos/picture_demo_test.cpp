// SPDX-License-Identifier: MIT
// The picture demo through a face that answers from a list: what it asks in which order, and the one
// pass the command line runs against the steps the window runs.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "demos/demos.h"
#include "effects/effects.h"
#include "effects/picture_stream.h"
#include "kit/framebuffer.h"
#include "kit/kit.h"
#include "kit/utf.h"
#include "support/window_fixture.h"

namespace {

// Answers every question from its fields and writes down what it was asked, one line each.
class ListFace final : public Face {
 public:
  bool upFront = false;
  std::u16string text, picture, output;
  bool wrap = false;
  int saves = 1;  // how many times the save question is answered yes
  // The log in call order. Work and failures are written as enum numbers, such as "work 1", so
  // expectations must be built from the same casts.
  std::vector<std::string> said;

  std::function<void()> whileTyping;  // what happens while the text is asked for

  void AskForText(LPWSTR buffer, LPCWSTR prompt) override {
    said.push_back("text " + kit::ToUtf8(prompt));
    text.copy(buffer, text.size());
    if (whileTyping) whileTyping();
  }
  kit::ErrorOr<std::u16string> ChooseFile(FileChoice choice) override {
    said.push_back(choice == FileChoice::Open ? "open" : "save");
    return choice == FileChoice::Open ? picture : output;
  }
  bool Ask(Question question, LPCWSTR text) override {
    said.push_back("ask " + kit::ToUtf8(text));
    return question == Question::MayWrap ? wrap : saves-- > 0;
  }
  void Tell(LPCWSTR notice) override { said.push_back("tell " + kit::ToUtf8(notice)); }
  void Fail(const Failure& failure) override {
    said.push_back("fail " + std::to_string(int(failure.step)) + " " + std::to_string(int(failure.error.kind)));
  }
  void BeginWork(Work work) override { said.push_back("work " + std::to_string(int(work))); }
  void EndWork() override { said.push_back("done"); }
  bool AnswersUpFront() const override { return upFront; }
};

// A file that cannot be opened gives an empty string, not an error, so callers must check for that
// themselves.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a source picture in a folder named after the process id, which keeps test
// processes running at the same time out of each other's files.
class PictureDemoFaces : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("textfx-faces-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    IMAGE source(97, 61);
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 97; ++x) source.at(x, y) = RGB(x * 2 + 10, y * 4 + 10, (x ^ y) | 1);
    // A fatal failure here keeps the test body from running without its source picture.
    ASSERT_FALSE(kit::SavePicture(Path("source.png").c_str(), &source).is_error());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::u16string Path(const char* name) const { return (folder_ / name).u16string(); }

  // Runs the demo as key 2 does; returns what the face was asked.
  std::vector<std::string> Run(ListFace& face) {
    const Demo& demo = *DemoForKey('2');
    // Buffer and picture are new and empty for each run, so nothing carries over from the run
    // before.
    WCHAR text[kTextCapacity] = {};
    IMAGE picture;
    demo.run(demo, face, text, &picture);
    return face.said;
  }

  std::filesystem::path folder_;
};

// Covers three formats with and without wrapping, six pairs of runs that differ in upFront and in
// the output's name.
TEST_F(PictureDemoFaces, OnePassSavesTheSameFileAsTheStepsAndAsksTheSameQuestions) {
  for (const char* extension : {".png", ".jpg", ".bmp"}) {
    for (const bool wrap : {false, true}) {
      SCOPED_TRACE(std::string(extension) + (wrap ? " wrapped" : ""));
      // Two names, so that the second run cannot overwrite the file it is compared with.
      const std::string stepsName = std::string("steps") + extension, passName = std::string("pass") + extension;
      ListFace steps, pass;
      for (ListFace* face : {&steps, &pass}) {
        face->text = u"图文 Tile";
        face->picture = Path("source.png");
        face->wrap = wrap;
      }
      steps.output = Path(stepsName.c_str());
      pass.output = Path(passName.c_str());
      pass.upFront = true;
      const std::vector<std::string> asked = Run(steps);
      const std::vector<std::string> askedUpFront = Run(pass);

      // The same questions in the same order; only the work differs.
      std::vector<std::string> questions, questionsUpFront;
      for (const std::string& line : asked)
        if (line.rfind("work", 0) != 0 && line != "done") questions.push_back(line);
      for (const std::string& line : askedUpFront)
        if (line.rfind("work", 0) != 0 && line != "done") questionsUpFront.push_back(line);
      EXPECT_EQ(questions, questionsUpFront);
      EXPECT_EQ(questions.front(), "tell 按确定后选择要用以测试的图片");
      EXPECT_EQ(questions.back(), "save");

      const std::string saved = Contents(folder_ / stepsName);
      // Without this, two files that were never written would both read as empty and compare
      // equal.
      ASSERT_FALSE(saved.empty());
      // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the pictures'
      // bytes.
      EXPECT_TRUE(saved == Contents(folder_ / passName)) << "the one pass wrote other bytes";
    }
  }
}

TEST_F(PictureDemoFaces, OnePassTellsAFailureAtTheStepItStopped) {
  struct Case {
    const char* name;
    std::u16string picture, output;
    Failure::Step step;
    kit::ErrorKind kind;
  };
  const Case cases[] = {
      {"a missing picture", Path("missing.png"), Path("out.png"), Failure::Step::Load, kit::ErrorKind::NotFound},
      {"an output in a missing folder", Path("source.png"), Path("no/out.png"), Failure::Step::Save,
       kit::ErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFace face;
    face.upFront = true;
    face.text = u"ab";
    face.picture = c.picture;
    face.output = c.output;
    const std::vector<std::string> said = Run(face);
    EXPECT_EQ(said.back(), "fail " + std::to_string(int(c.step)) + " " + std::to_string(int(c.kind)));
  }
}

}  // namespace

namespace {

// A picture of fine detail and colour, every pixel its own: as JPEG or PNG by the kit, as PPM (a
// format only the whole load reads) byte by byte.
bool WritePicture(const std::filesystem::path& path, int width, int height, int seed = 0) {
  IMAGE picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t h = std::uint32_t(x + seed) * 2654435761u ^ std::uint32_t(y) * 40503u;
      picture.at(x, y) = RGB(x * 3 + (h >> 24) % 32, y * 5 + (h >> 16) % 32, (x + y) * 2 + (h >> 8) % 64 + seed);
    }
  if (path.extension() != ".ppm") return bool(kit::SavePicture(path.u16string().c_str(), &picture));
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = picture.at(x, y);
      const char rgb[3] = {char(GetRValue(c)), char(GetGValue(c)), char(GetBValue(c))};
      out.write(rgb, 3);
    }
  return bool(out);
}

// The whole-picture steps: loaded, drawn, saved; `result` is what was saved.
bool WholeSteps(const std::filesystem::path& picture, const std::u16string& text, bool wrap,
                const std::filesystem::path& output, IMAGE* result) {
  if (!kit::LoadPicture(result, picture.u16string().c_str())) return false;
  if (!DrawPictureText(*result, text.c_str(), result, wrap)) return false;
  return bool(kit::SavePicture(output.u16string().c_str(), result));
}

// The pixels of the window that are not `result` drawn at (0, 0) on black.
int MissesInTheWindow(const IMAGE& result) {
  const kit::Canvas& window = kit::WindowCanvas();
  int misses = 0;
  for (int y = 0; y < window.height(); ++y)
    for (int x = 0; x < window.width(); ++x) {
      const bool inside = x < result.width() && y < result.height();
      misses += window.at(x, y) != (inside ? result.at(x, y) & 0xFFFFFF : 0);
    }
  return misses;
}

class WindowJob : public FreshWindow {
 protected:
  void SetUp() override {
    FreshWindow::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("textfx-window-job-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    FreshWindow::TearDown();
  }

  // Runs key 2 as the window does, answering from `face`; `shown` is what the demo's image holds after it.
  std::vector<std::string> Run(ListFace& face, IMAGE* shown) {
    FreshWindow::ResetWindow();
    kit::SelectTarget(nullptr);
    const Demo& demo = *DemoForKey('2');
    WCHAR text[kTextCapacity] = {};
    demo.run(demo, face, text, shown);
    return face.said;
  }

  std::filesystem::path folder_;
};

// For every size (a pixel, smaller than the window, its size, a pixel more, wider, taller, around the
// 2 MB strips read at the open), input format and wrap: the window saves the bytes of the whole-picture
// steps, shows their result's top-left part, and holds no more of a picture read by strips than it shows.
TEST_F(WindowJob, SavesTheWholePictureStepsBytesAndShowsTheirCorner) {
  struct Size {
    int width, height;
  } sizes[] = {{1, 1}, {200, 100}, {640, 480}, {641, 481}, {1300, 90}, {70, 1500}, {1092, 481}, {1093, 700}};
  const char* outputs[] = {".png", ".jpg", ".bmp", ".tif"};
  int n = 0;
  for (const Size size : sizes)
    for (const char* format : {".jpg", ".png", ".ppm"})
      for (const bool wrap : {false, true}) {
        const std::string output = outputs[n++ % 4];
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + " " + format + " to " + output +
                     (wrap ? ", wrapped" : ""));
        const std::filesystem::path picture = folder_ / (std::string("picture") + format);
        ASSERT_TRUE(WritePicture(picture, size.width, size.height));
        const std::u16string text = u"图文 Tiles";
        IMAGE expected;
        ASSERT_TRUE(WholeSteps(picture, text, wrap, folder_ / ("whole" + output), &expected));

        ListFace face;
        face.text = text;
        face.picture = picture.u16string();
        face.output = (folder_ / ("window" + output)).u16string();
        face.wrap = wrap;
        IMAGE shown;
        const std::vector<std::string> said = Run(face, &shown);
        EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& line) { return line.rfind("fail", 0) == 0; }),
                  0);
        EXPECT_TRUE(Contents(folder_ / ("window" + output)) == Contents(folder_ / ("whole" + output)))
            << "the window saved other bytes than the whole picture's steps";
        EXPECT_EQ(MissesInTheWindow(expected), 0) << "the window does not show the result's corner";
        if (std::string(format) != ".ppm") {
          EXPECT_LE(shown.width(), kit::kWindowWidth);
          EXPECT_LE(shown.height(), kit::kWindowHeight);
        }
      }
}

// The picture is the one opened, whatever happens to its file before the save.
TEST_F(WindowJob, APictureChangedOrRemovedAfterTheOpenIsSavedAsItWasOpened) {
  struct Case {
    const char* name;
    const char* format;
    std::function<void(const std::filesystem::path&)> change;
  } cases[] = {
      {"removed", ".jpg", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
      {"replaced by another picture", ".png", [](const std::filesystem::path& p) { WritePicture(p, 300, 200, 77); }},
      {"cut short", ".jpg", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 1000); }},
      {"removed, a format read whole", ".ppm", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path picture = folder_ / (std::string("picture") + c.format);
    ASSERT_TRUE(WritePicture(picture, 700, 520));
    IMAGE expected;
    ASSERT_TRUE(WholeSteps(picture, u"Tile 图文", false, folder_ / "whole.png", &expected));
    ListFace face;
    face.text = u"Tile 图文";
    face.picture = picture.u16string();
    face.output = (folder_ / "window.png").u16string();
    face.whileTyping = [&] { c.change(picture); };
    IMAGE shown;
    Run(face, &shown);
    EXPECT_TRUE(Contents(folder_ / "window.png") == Contents(folder_ / "whole.png")) << "not the picture opened";
    EXPECT_EQ(MissesInTheWindow(expected), 0);
    std::filesystem::remove(folder_ / "window.png");
  }
}

// A picture the strip reader finds damaged part way is judged at the open as the whole load judges
// it: refused with the same reason, or taken as the whole load takes it.
TEST_F(WindowJob, APictureDamagedPartWayIsJudgedAtTheOpenAsTheWholeLoadJudgesIt) {
  const std::filesystem::path whole = folder_ / "whole.jpg", cut = folder_ / "cut.jpg";
  ASSERT_TRUE(WritePicture(whole, 800, 600));
  const std::string bytes = Contents(whole);
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
  IMAGE loaded;
  const auto judged = kit::LoadPicture(&loaded, cut.u16string().c_str());

  ListFace face;
  face.text = u"ab";
  face.picture = cut.u16string();
  face.output = (folder_ / "window.png").u16string();
  IMAGE shown;
  const std::vector<std::string> said = Run(face, &shown);
  ASSERT_GE(said.size(), 5u);
  if (judged) {
    IMAGE expected;
    ASSERT_TRUE(WholeSteps(cut, u"ab", false, folder_ / "steps.png", &expected));
    EXPECT_TRUE(Contents(folder_ / "window.png") == Contents(folder_ / "steps.png"));
  } else {
    EXPECT_EQ(said[4], "fail 0 " + std::to_string(int(judged.error().kind))) << "told at the open";
  }
}

// A picture read by strips is never held whole: where the memory left would refuse the whole
// picture's load, the window still shows and saves it, as the command line's one pass does; a
// format read only whole is refused at the open, as before.
TEST_F(WindowJob, APictureReadByStripsNeedsNoRoomForTheWholePicture) {
  for (const char* format : {".jpg", ".png", ".ppm"}) {
    SCOPED_TRACE(format);
    const std::filesystem::path picture = folder_ / (std::string("picture") + format);
    ASSERT_TRUE(WritePicture(picture, 2000, 1500));
    ASSERT_TRUE(RenderPictureTextFile(picture.u16string().c_str(), u"ab", false,
                                      (folder_ / "one-pass.png").u16string().c_str()));
    ListFace face;
    face.text = u"ab";
    face.picture = picture.u16string();
    face.output = (folder_ / "window.png").u16string();
    // The whole picture needs 2000 x 1500 x 6 = 18 MB, the streamed job its
    // strips (2 MB each) and its decoder's and encoder's buffers, about 14 MB.
    setenv("TEXTFX_AVAILABLE_MEMORY", "16000000", 1);
    IMAGE shown;
    const std::vector<std::string> said = Run(face, &shown);
    unsetenv("TEXTFX_AVAILABLE_MEMORY");
    const bool whole = std::string(format) == ".ppm";
    ASSERT_GE(said.size(), 5u);
    EXPECT_EQ(said[4], whole ? "fail 0 " + std::to_string(int(kit::ErrorKind::TooLarge))
                             : "text 输入要用以测试的文字，最好不要太长");
    if (!whole) {
      EXPECT_TRUE(Contents(folder_ / "window.png") == Contents(folder_ / "one-pass.png"));
    }
    std::filesystem::remove(folder_ / "window.png");
  }
}

}  // namespace
