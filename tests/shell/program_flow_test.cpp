// SPDX-License-Identifier: MIT
// The program's flow from the menu key on, run on the headless backend.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

using Log = std::vector<std::string>;

// A test's folder, removed when the test ends, also when an assertion ends it early: a big
// picture in it is not left in /tmp.
struct RemovedAtEnd {
  std::string folder;
  ~RemovedAtEnd() { std::filesystem::remove_all(folder); }
};

// Log lines of the picture demo's boxes in the order they appear: the kind of dialog, the title,
// the buttons, then the words. The tests compare them exactly, so they change together with the
// program's wording.
const std::string kBox1 = "message 提示 ok 按确定后选择要用以测试的图片";
const std::string kBox2 = "message 提示 okcancel 是否允许文字换行";
const std::string kBox3 = "message 提示 ok 生成的图像可能无法在窗口中完整显示，但您稍后可以选择保存生成的图像。";
const std::string kBox4 = "message 提示 okcancel 是否存储生成的图像";
const std::string kPicturePrompt = "input 输入要用以测试的文字，最好不要太长";

bool AllBlack(const HeadlessRun& run) {
  for (COLORREF p : run.frame)
    if (p != 0) return false;
  // A run that left no frame counts as not black, so a missing frame cannot pass for a cleared
  // window.
  return !run.frame.empty();
}

// A log with "idle" alone means that no dialog was opened: each demo would have logged at least
// its text prompt.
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

// 0x131 is 305, and its low eight bits are 0x31, the key '1', so the first demo's prompt must
// appear.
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

// Without a picture the demo still goes through its text and its boxes. "open " has nothing after
// it because this run has no earlier choice to propose, and the last answer declines saving, so no
// "save" line follows.
TEST(ProgramFlow, ACancelledOpenDialogStillShowsAllFourBoxes) {
  HeadlessRun run;
  RunHeadless("key 0x32\nfile cancel\ntext 你好\nanswer ok\nanswer ok\nanswer ok\nanswer cancel", &run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, (Log{kBox1, "open ", kPicturePrompt, kBox2, kBox3, kBox4, "idle"}));
  EXPECT_TRUE(AllBlack(run));
  // The exact count also catches a file left behind under a name nobody thought of.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.folder), {}), 3) << "only script, log, frame";
}

TEST(ProgramFlow, SavingWithoutAPictureWritesNothingAndSaysSo) {
  HeadlessRun run;
  RunHeadless("key 0x32\nfile cancel\ntext x\nanswer cancel\nanswer ok\nanswer ok\nanswer ok\nfile $DIR/out.png", &run);
  // Four boxes, the open dialog, the prompt, the save dialog, the failure box and "idle" make
  // nine. The assertion stops the test before the indexes below could run past a shorter log.
  ASSERT_EQ(run.log.size(), 9u);
  // Nothing follows "save " because no picture was opened whose path could be proposed.
  EXPECT_EQ(run.log[6], "save ");
  EXPECT_EQ(run.log[7].rfind("message 提示 ok 图像没有保存", 0), 0u) << run.log[7];
  EXPECT_FALSE(std::filesystem::exists(run.folder + "/out.png"));
}

}  // namespace

namespace {

// A small picture with a different colour in every pixel, as a binary PPM.
void WritePicture(const std::string& path, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << ' ' << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The values wrap at 256, and "| 1" keeps the last one odd, so no pixel is pure black. Pixel
      // (3, 5) is 22, 26 and (3 ^ 5) | 1 = 7.
      const char rgb[3] = {char(x * 7 + 1), char(y * 5 + 1), char((x ^ y) | 1)};
      out.write(rgb, 3);
    }
}

// The same formula as in WritePicture, with BYTE wrapping as the char conversion does there; the
// two must change together.
COLORREF PictureAt(int x, int y) { return RGB(BYTE(x * 7 + 1), BYTE(y * 5 + 1), BYTE((x ^ y) | 1)); }

TEST(ProgramFlow, ThePictureDemoShowsAndSavesThePictureThroughTheText) {
  for (const bool wrap : {false, true}) {
    HeadlessRun run;
    char folder[] = "/tmp/textfx-picture-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const RemovedAtEnd removed{folder};
    const std::string picture = std::string(folder) + "/picture.ppm";
    WritePicture(picture, 200, 100);
    RunHeadless("key 0x32\nfile " + picture + "\ntext 画Ab\nanswer " + (wrap ? "ok" : "cancel") +
                    "\nanswer ok\nanswer ok\nfile $DIR/result.png",
                &run);
    EXPECT_EQ(run.log, (Log{kBox1, "open ", kPicturePrompt, kBox2, kBox3, kBox4, "save " + picture, "idle"}));
    ASSERT_FALSE(run.frame.empty());
    // Inside the picture's area: black or the picture's own colour; outside it: black.
    int ink = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const COLORREF p = run.at(x, y);
        if (x < 200 && y < 100) {
          ASSERT_TRUE(p == 0 || p == PictureAt(x, y)) << x << "," << y;
          ink += p != 0;
        } else {
          ASSERT_EQ(p, 0u) << x << "," << y;
        }
      }
    EXPECT_GT(ink, 200 * 100 / 20) << "the text covers the picture";

    // The saved file holds the result in the picture's size.
    const std::string saved = run.folder + "/result.png";
    ASSERT_TRUE(std::filesystem::exists(saved));
    HeadlessRun check;
    RunHeadless("key 0x32\nfile " + saved + "\ntext \nanswer cancel\nanswer ok\nanswer cancel", &check);
    // An empty text leaves the loaded picture as it was: the window shows the saved file itself.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) ASSERT_EQ(check.at(x, y), run.at(x, y)) << x << "," << y;
    std::filesystem::remove_all(folder);
  }
}

}  // namespace

namespace {

// A picture of noise, which PNG encodes slowly: a save of it takes seconds.
void WriteNoise(const std::string& path, int w, int h) {
  // The sizes are widened before they are multiplied, so the product is not computed in int. 6000
  // x 4000 pixels take 72000000 bytes.
  std::string pixels(std::size_t(w) * std::size_t(h) * 3, '\0');
  // These shifts and xors would keep a state of zero at zero forever, so the start must be another
  // number. Being fixed, it gives the same noise on every run.
  std::uint32_t state = 2463534242u;
  for (char& c : pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = char(state >> 24);
  }
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << ' ' << h << "\n255\n";
  out.write(pixels.data(), std::streamsize(pixels.size()));
}

bool LeftASaveBehind(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename().string().rfind(".textfx-save-", 0) == 0) return true;
  return false;
}

// Whether process `pid` has a file in `folder` open other than `picture`: the
// save's, named or (on most file systems) not named until it is whole.
bool HoldsASaveInProgress(pid_t pid, const std::string& folder, const std::string& picture) {
  std::error_code error;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (!gone && target.rfind(folder + "/", 0) == 0 && target != picture) return true;
  }
  return false;
}

// Gives an empty string for a file that cannot be opened, so a comparison with the old contents
// fails when the file has gone.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProgramEnd, AnEndSignalDuringASaveRemovesTheHalfWrittenFileAndKeepsTheOldOne) {
  // SIGQUIT's default action would leave a core file behind.
  const rlimit noCore{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  char folder[] = "/tmp/textfx-end-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const RemovedAtEnd removed{folder};
  const std::string picture = std::string(folder) + "/noise.ppm";
  const std::string target = std::string(folder) + "/result.png";
  WriteNoise(picture, 6000, 4000);
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    std::ofstream(target) << "the old result";
    HeadlessRun run;
    const pid_t pid = StartHeadless(
        "key 0x32\nfile " + picture + "\ntext \nanswer cancel\nanswer ok\nanswer ok\nfile " + target, &run);
    ASSERT_GT(pid, 0);
    bool caught = false;
    for (int i = 0; i < 60000 && !caught; ++i) {
      caught = HoldsASaveInProgress(pid, folder, picture);
      if (!caught) usleep(1000);
    }
    if (caught) kill(pid, signal);
    FinishHeadless(pid, &run);
    ASSERT_TRUE(caught) << "the save never showed its temporary file";
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_FALSE(LeftASaveBehind(folder));
    EXPECT_EQ(Contents(target), "the old result");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The boxes that tell why a chosen picture was not loaded or a save wrote
// nothing, each after the dialog it answers; the demo goes on after a
// refused picture as after a cancelled dialog.
TEST(ProgramFlow, EachRefusalIsToldWithItsOwnReason) {
  char folder[] = "/tmp/textfx-refusals-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const RemovedAtEnd removed{folder};
  const std::string dir = folder;
  const std::string picture = dir + "/picture.ppm";
  WritePicture(picture, 200, 100);
  std::ofstream(dir + "/notes.png") << "just some words\n";
  ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/folder.png").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere/x.png", (dir + "/dangling.png").c_str()), 0);

  const std::string notAPicture = "message 提示 ok 图片没有载入：这个文件不是图片，或者已经损坏。";
  const std::string tooLarge = "message 提示 ok 图片没有载入：图片太大（200 × 100 像素），这台电脑的内存容纳不下。";
  const std::string notAFile = "message 提示 ok 图片没有载入：这是特殊文件（例如设备），不是图片文件。";
  struct LoadCase {
    const char* name;
    std::string file;
    const char* memory;  // the memory figure the program sees, or nullptr
    std::string box;
  };
  const LoadCase loads[] = {
      {"not a picture", dir + "/notes.png", nullptr, notAPicture},
      {"too large for the memory", picture, "60000", tooLarge},  // needs 200 x 100 x 6 = 120000
      {"missing", dir + "/missing.png", nullptr, "message 提示 ok 图片没有载入：找不到这个文件。"},
      // Nobody writes into it: it ends at once, as an empty file does.
      {"a FIFO", dir + "/pipe.png", nullptr, "message 提示 ok 图片没有载入：这个文件是空的。"},
      {"a device", "/dev/null", nullptr, notAFile},
      {"a folder", dir + "/folder.png", nullptr, "message 提示 ok 图片没有载入：这是一个文件夹，不是图片文件。"},
  };
  for (const LoadCase& c : loads) {
    SCOPED_TRACE(c.name);
    if (c.memory) setenv("TEXTFX_AVAILABLE_MEMORY", c.memory, 1);
    HeadlessRun run;
    // The box of the refusal takes an answer too.
    RunHeadless("key 0x32\nfile " + c.file + "\ntext 你好\nanswer ok\nanswer ok\nanswer ok\nanswer ok\nanswer cancel",
                &run);
    unsetenv("TEXTFX_AVAILABLE_MEMORY");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.log, (Log{kBox1, "open ", c.box, kPicturePrompt, kBox2, kBox3, kBox4, "idle"}));
    EXPECT_TRUE(AllBlack(run));
  }

  struct SaveCase {
    const char* name;
    std::string file;
    std::string box;
  };
  const SaveCase saves[] = {
      {"an extension too long", dir + "/five.abcde",
       "message 提示 ok 图像没有保存：扩展名太长，不是本程序认识的图像格式，请改用 .png、.jpg 等格式。"},
      {"no extension", dir + "/none",
       "message 提示 ok 图像没有保存：文件名缺少扩展名（例如 .png 或 .jpg），无法确定图像格式。"},
      {"a dot and nothing after it", dir + "/dot.",
       "message 提示 ok 图像没有保存：文件名缺少扩展名（例如 .png 或 .jpg），无法确定图像格式。"},
      {"an unknown extension", dir + "/x.xyz",
       "message 提示 ok 图像没有保存：不支持以这个扩展名保存图像，请改用 .png、.jpg 等格式。"},
      {"a folder", dir + "/folder.png",
       "message 提示 ok 图像没有保存：这是一个文件夹，请写出文件夹中要保存的文件的名字（例如 .png 或 .jpg 文件）。"},
      {"a folder without an extension", dir,
       "message 提示 ok 图像没有保存：这是一个文件夹，请写出文件夹中要保存的文件的名字（例如 .png 或 .jpg 文件）。"},
      {"a FIFO", dir + "/pipe.png", "message 提示 ok 图像没有保存：这个名字是特殊文件（例如设备），不是普通文件。"},
      // A link that leads nowhere kept no file.
      {"a link that leads nowhere", dir + "/dangling.png", "message 提示 ok 图像没有保存：要保存到的文件夹不存在。"},
  };
  for (const SaveCase& c : saves) {
    SCOPED_TRACE(c.name);
    HeadlessRun run;
    // Box 4, the refusal's box, and box 4 asked again, cancelled.
    RunHeadless("key 0x32\nfile " + picture + "\ntext 画\nanswer ok\nanswer ok\nanswer ok\nfile " + c.file +
                    "\nanswer ok\nanswer ok\nanswer cancel",
                &run);
    EXPECT_EQ(run.log,
              (Log{kBox1, "open ", kPicturePrompt, kBox2, kBox3, kBox4, "save " + picture, c.box, kBox4, "idle"}));
  }
  // Nothing was written next to the files refused.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.png", "folder.png", "notes.png", "picture.ppm", "pipe.png"}));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {


// A path of `units` UTF-16 units, too long for the dialogs' 256-unit buffer from 256 on.
std::string PathOf(std::size_t units) { return "/tmp/" + std::string(units - 5, 'n'); }

TEST(ProgramFlow, APathTooLongForTheDialogIsToldNotTakenAsACancel) {
  HeadlessRun run;
  RunHeadless("key 0x32\nfile " + PathOf(256) + ".png\ntext 画\nanswer ok\nanswer ok\nanswer ok\nanswer ok\nanswer ok\n"
                  "file " + PathOf(300) + ".png\nanswer ok\nanswer cancel",
              &run);
  const std::string tooLong = "文件的路径太长，最多 255 个字符（255 个 UTF-16 单元，表情符号等少数字符各占两个）。";
  EXPECT_EQ(run.log, (Log{kBox1, "open ", "message 提示 ok 图片没有载入：" + tooLong, kPicturePrompt, kBox2, kBox3, kBox4,
                          "save ", "message 提示 ok 图像没有保存：" + tooLong, kBox4, "idle"}));
}

// A save that the file size limit stops half-way: the old file is told as kept only where there was one.
TEST(ProgramFlow, AFailedSaveSaysTheOldFileIsKeptOnlyWhereThereWasOne) {
  char folder[] = "/tmp/textfx-kept-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const RemovedAtEnd removed{folder};
  const std::string picture = std::string(folder) + "/noise.ppm";
  WriteNoise(picture, 1000, 600);  // about 1.8 MB as PNG, beyond the limit below; the frame (0.9 MB) is not
  const std::string noRoom = "message 提示 ok 图像没有保存：文件超出了大小限制";
  for (const bool old : {true, false}) {
    SCOPED_TRACE(old ? "an old file" : "no old file");
    const std::string target = std::string(folder) + (old ? "/old.png" : "/new.png");
    if (old) std::ofstream(target) << "the old result";
    HeadlessRun run;
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit limit{1200000, before.rlim_max};
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    RunHeadless("key 0x32\nfile " + picture + "\ntext \nanswer cancel\nanswer ok\nanswer ok\nfile " + target +
                    "\nanswer ok\nanswer ok\nanswer cancel",
                &run);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(run.log.size(), 10u);
    EXPECT_EQ(run.log[7], noRoom + (old ? "，原有文件保持不变。" : "。"));
    EXPECT_EQ(run.log[8], kBox4) << "asked again";
    EXPECT_EQ(old, std::filesystem::exists(target));
    if (old) {
      EXPECT_EQ(Contents(target), "the old result");
    }
  }
  EXPECT_FALSE(LeftASaveBehind(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
