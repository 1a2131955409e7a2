// The program's flow from the menu key on, run on the headless backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

using Log = std::vector<std::string>;

const std::string kBox1 = "message 提示 ok 按确定后选择要用以测试的图片";
const std::string kBox2 = "message 提示 okcancel 是否允许文字换行";
const std::string kBox3 = "message 提示 ok 生成的图像可能无法在窗口中完整显示，但您稍后可以选择保存生成的图像。";
const std::string kBox4 = "message 提示 okcancel 是否存储生成的图像";
const std::string kPicturePrompt = "input 输入要用以测试的文字，最好不要太长";

bool AllBlack(const HeadlessRun& run) {
  for (COLORREF p : run.frame)
    if (p != 0) return false;
  return !run.frame.empty();
}

TEST(ProgramFlow, KeysOtherThanTheMenuKeysRunNothing) {
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"4", "key 0x34"},        {"a letter", "key 0x61"}, {"Enter", "key 13"},
      {"Escape", "key 27"},     {"an arrow", "key 0xE0"}, {"a function key", "key 0"},
      {"no key at all", ""},  // the key read gives -1
  };
  for (const Case& c : cases) {
    HeadlessRun run;
    RunHeadless(c.script, &run);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.log, Log{"idle"}) << c.name;
    EXPECT_TRUE(AllBlack(run)) << c.name << ": the menu is cleared for every key";
  }
}

TEST(ProgramFlow, OnlyTheLowEightBitsOfTheKeyCount) {
  HeadlessRun run;
  RunHeadless("key 0x131", &run);  // '1' + 256
  EXPECT_EQ(run.log, (Log{"input 输入要测试的文字，最好稍微长一点", "idle"}));
}

TEST(ProgramFlow, EachDemoAsksForItsTextWithItsOwnPrompt) {
  HeadlessRun gradient, outline;
  RunHeadless("key 0x31\ntext abc", &gradient);
  EXPECT_EQ(gradient.log, (Log{"input 输入要测试的文字，最好稍微长一点", "idle"}));
  RunHeadless("key 0x33\ntext abc", &outline);
  EXPECT_EQ(outline.log, (Log{"input 输入要测试的文字，中文可能效果不佳", "idle"}));
}

TEST(ProgramFlow, ACancelledOpenDialogStillShowsAllFourBoxes) {
  HeadlessRun run;
  RunHeadless("key 0x32\nfile cancel\ntext 你好\nanswer ok\nanswer ok\nanswer ok\nanswer cancel", &run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, (Log{kBox1, "open ", kPicturePrompt, kBox2, kBox3, kBox4, "idle"}));
  EXPECT_TRUE(AllBlack(run));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.folder), {}), 3) << "only script, log, frame";
}

TEST(ProgramFlow, SavingWithoutAPictureWritesNothingAndSaysSo) {
  HeadlessRun run;
  RunHeadless("key 0x32\nfile cancel\ntext x\nanswer cancel\nanswer ok\nanswer ok\nanswer ok\nfile $DIR/out.png", &run);
  ASSERT_EQ(run.log.size(), 9u);
  EXPECT_EQ(run.log[6], "save ");
  EXPECT_EQ(run.log[7].rfind("message 提示 ok 图像没有保存", 0), 0u) << run.log[7];
  EXPECT_FALSE(std::filesystem::exists(run.folder + "/out.png"));
}

}  // namespace
