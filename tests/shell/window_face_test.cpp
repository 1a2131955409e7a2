// SPDX-License-Identifier: MIT
// The window face in this process, over the headless backend, as the picture
// demo asks through it: when it shows the program busy, and that no dialog
// ever waits under a busy cursor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/display/headless/headless.h"
#include "effects/effects.h"
#include "kit/kit.h"
#include "demos/demos.h"
#include "shell/window_face.h"

namespace {

using kit::headless::ActiveScript;
using kit::headless::Timeline;
using Lines = std::vector<std::string>;

// A small picture on disk, removed with the fixture.
class WindowFaceTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("textfx-busy-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    IMAGE source(30, 20);
    kit::SelectTarget(&source);
    kit::SetBackgroundColor(RGB(200, 120, 40));
    kit::ClearTarget();
    kit::SelectTarget(nullptr);
    ASSERT_TRUE(kit::SavePicture(Path(u"source.png").c_str(), &source));
    Timeline().clear();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::u16string Path(const std::u16string& name) const {
    return std::filesystem::path(folder_ / std::filesystem::path(name)).u16string();
  }
  std::string Utf8Path(const char* name) const { return (folder_ / name).string(); }

  // Key 2 run through the window face with the script as set.
  static void RunKey2() {
    WCHAR text[1024] = {};
    IMAGE picture(0, 0);
    WindowFace face;
    const Demo& demo = *DemoForKey('2');
    demo.run(demo, face, text, &picture);
  }

  // The timeline, with the open dialog's folder left out: it proposes
  // whatever the process chose last (other tests in this process may have).
  static Lines TimelineOpenAnywhere() {
    Lines timeline = Timeline();
    for (std::string& line : timeline)
      if (line.rfind("open ", 0) == 0) line = "open";
    return timeline;
  }

  std::filesystem::path folder_;
};

TEST_F(WindowFaceTest, BusyWhileThePictureLoadsDrawsAndSavesAndNeverDuringADialog) {
  kit::headless::Script& script = ActiveScript();
  script.files = {Utf8Path("source.png"), Utf8Path("result.png")};
  script.texts = {u"ab"};
  script.answers = {true, true, true, true};
  RunKey2();
  const Lines timeline = TimelineOpenAnywhere();
  const Lines expected = {
      "message 提示 ok 按确定后选择要用以测试的图片",
      "open",
      "busy", "not busy",  // loading
      "input 输入要用以测试的文字，最好不要太长",
      "message 提示 okcancel 是否允许文字换行",
      "busy", "not busy",  // drawing
      "message 提示 ok 生成的图像可能无法在窗口中完整显示，但您稍后可以选择保存生成的图像。",
      "message 提示 okcancel 是否存储生成的图像",
      "save " + Utf8Path("source.png"),
      "busy", "not busy",  // saving
  };
  EXPECT_EQ(timeline, expected);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "result.png"));
}

TEST_F(WindowFaceTest, AFailedSaveIsReportedAfterTheBusyCursorIsGone) {
  kit::headless::Script& script = ActiveScript();
  script.files = {Utf8Path("source.png"), Utf8Path("result.unknown")};
  script.texts = {u"ab"};
  // Box 4 is asked again after the failure, and cancelled.
  script.answers = {true, false, true, true, true, false};
  RunKey2();

  ASSERT_GE(Timeline().size(), 4u);
  const Lines last(Timeline().end() - 4, Timeline().end());
  EXPECT_EQ(last[0], "busy");
  EXPECT_EQ(last[1], "not busy");
  EXPECT_EQ(last[2].rfind("message 提示 ok 图像没有保存", 0), 0u) << last[2];
  EXPECT_EQ(last[3], "message 提示 okcancel 是否存储生成的图像");
  for (const std::string& line : Timeline()) EXPECT_NE(line.rfind("(busy)", 0), 0u) << line;
}

// A save to a place that cannot be written loses nothing: box 4 is asked again, and the next file
// chosen gets the result (OK), or nothing more is asked (Cancel).
TEST_F(WindowFaceTest, AfterAFailedSaveBox4IsAskedAgainForAnotherFileOrCancel) {
  IMAGE expected;
  ASSERT_TRUE(kit::LoadPicture(&expected, Path(u"source.png").c_str()));
  ASSERT_TRUE(DrawPictureText(expected, u"ab", &expected, false));
  ASSERT_TRUE(kit::SavePicture(Path(u"expected.png").c_str(), &expected));
  const std::string unwritable = Utf8Path("no such folder") + "/result.png";
  const std::string box4 = "message 提示 okcancel 是否存储生成的图像";
  const std::string failed = "message 提示 ok 图像没有保存：要保存到的文件夹不存在。";
  for (const bool again : {true, false}) {
    SCOPED_TRACE(again ? "OK, then another file" : "Cancel");
    Timeline().clear();
    std::filesystem::remove(folder_ / "result.png");
    kit::headless::Script& script = ActiveScript();
    script.files = {Utf8Path("source.png"), unwritable, Utf8Path("result.png")};
    script.texts = {u"ab"};
    // Boxes 1 to 4, the failure's box, box 4 again.
    script.answers = {true, false, true, true, true, again};
    RunKey2();
    const Lines timeline = TimelineOpenAnywhere();
    Lines expectedLines = {
        "message 提示 ok 按确定后选择要用以测试的图片",
        "open",
        "busy", "not busy",
        "input 输入要用以测试的文字，最好不要太长",
        "message 提示 okcancel 是否允许文字换行",
        "busy", "not busy",
        "message 提示 ok 生成的图像可能无法在窗口中完整显示，但您稍后可以选择保存生成的图像。",
        box4,
        "save " + Utf8Path("source.png"),
        "busy", "not busy",
        failed,
        box4,
    };
    if (again) {
      // The save dialog proposes the file that failed.
      for (const char* line : {"save", "busy", "not busy"}) expectedLines.push_back(line);
      expectedLines[expectedLines.size() - 3] = "save " + unwritable;
    }
    EXPECT_EQ(timeline, expectedLines);
    EXPECT_EQ(again, std::filesystem::exists(folder_ / "result.png"));
    if (again) {
      std::ifstream a(folder_ / "result.png", std::ios::binary), b(folder_ / "expected.png", std::ios::binary);
      const std::string got(std::istreambuf_iterator<char>(a), {}), want(std::istreambuf_iterator<char>(b), {});
      EXPECT_TRUE(got == want) << "the second file is not the result";
    }
    script.files.clear();
    script.answers.clear();
  }
}

}  // namespace
