// SPDX-License-Identifier: MIT
// The words for failures: the window's boxes, the message lines, and names made fit for one line.
#include <gtest/gtest.h>

#include <string>

#include "kit/utf.h"
#include "shell/failure_text.h"

namespace {

using kit::ErrorKind;
using Step = Failure::Step;

TEST(FailureText, TheBoxSaysTheStepTheReasonAndAnOldFileOnlyWhereThereWasOne) {
  struct Case {
    Step step;
    ErrorKind kind;
    bool oldFileKept;
    std::u16string box;
  };
  const Case cases[] = {
      {Step::Load, ErrorKind::CannotOpen, false, u"图片没有载入：无法打开这个文件。"},
      {Step::Load, ErrorKind::NameTooLong, false, u"图片没有载入：文件的路径太长，最多 255 个字符（255 个 UTF-16 单元，表情符号等少数字符各占两个）。"},
      {Step::Load, ErrorKind::OutOfMemory, false, u"图片没有载入：图片太大，这台电脑的内存容纳不下。"},
      {Step::Draw, ErrorKind::OutOfMemory, false, u"图像没有画完：内存不足。"},
      {Step::Save, ErrorKind::NoPermission, true, u"图像没有保存：没有写入这个文件或文件夹的权限，原有文件保持不变。"},
      {Step::Save, ErrorKind::NoPermission, false, u"图像没有保存：没有写入这个文件或文件夹的权限。"},
      {Step::Save, ErrorKind::NoRoom, true, u"图像没有保存：磁盘空间不足，或者文件超出了大小限制，原有文件保持不变。"},
      {Step::Save, ErrorKind::WriteFailed, false, u"图像没有保存：写入文件失败。"},
      {Step::Save, ErrorKind::TooLargeToSave, true, u"图像没有保存：图像太大，这台电脑的内存不够用来保存它，原有文件保持不变。"},
      // Refused by the name alone: nothing was written over anything.
      {Step::Save, ErrorKind::UnknownExtension, true, u"图像没有保存：不支持以这个扩展名保存图像，请改用 .png、.jpg 等格式。"},
      {Step::Save, ErrorKind::NameTooLong, true, u"图像没有保存：文件的路径太长，最多 255 个字符（255 个 UTF-16 单元，表情符号等少数字符各占两个）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kit::ToUtf8(c.box));
    Failure failure(c.step, kit::Error::From(c.kind, "the library's words"), u"/tmp/x.png");
    failure.oldFileKept = c.oldFileKept;
    EXPECT_EQ(BoxText(failure), c.box);
  }
}

TEST(FailureText, AMessageLineHasTheLibrarysWordsInBracketsOnOneLine) {
  EXPECT_EQ(ReasonLine(Failure(Step::Load, kit::Error::From(ErrorKind::NotAPicture, "x.png: Not a PNG file"))),
            "这个文件不是图片，或者已经损坏（x.png: Not a PNG file）");
  EXPECT_EQ(ReasonLine(Failure(Step::Save, kit::Error::From(ErrorKind::WriteFailed))), "写入文件失败");
  Failure kept(Step::Save, kit::Error::From(ErrorKind::NoRoom, "write"));
  kept.oldFileKept = true;
  EXPECT_EQ(ReasonLine(kept), "磁盘空间不足，或者文件超出了大小限制，原有文件保持不变（write）");
  EXPECT_EQ(ReasonLine(Failure(Step::Load, kit::Error::From(ErrorKind::CannotOpen, "a\nb: gone"))),
            "无法打开这个文件（a\\nb: gone）");
}

TEST(FailureText, TheCommandLineSaysWhatCouldNotBeDoneWithWhichFileAndWhy) {
  struct Case {
    Step step;
    ErrorKind kind;
    std::u16string file;
    std::string line;
  };
  const Case cases[] = {
      {Step::Load, ErrorKind::NotAPicture, u"a\n.jpg", "无法读取图片 a\\n.jpg：这个文件不是图片，或者已经损坏（words）"},
      {Step::Draw, ErrorKind::OutOfMemory, u"", "无法绘制：内存不足（words）"},
      // One wording for every save, refused by its name or failed on the way.
      {Step::Save, ErrorKind::NoExtension, u"out", "无法保存 out：文件名缺少扩展名（例如 .png 或 .jpg），无法确定图像格式（words）"},
      {Step::Save, ErrorKind::NoRoom, u"o.png", "无法保存 o.png：磁盘空间不足，或者文件超出了大小限制（words）"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureLine(Failure(c.step, kit::Error::From(c.kind, "words"), c.file)), c.line);
  EXPECT_EQ(WindowFailureLine(kit::Error::From(ErrorKind::NoDisplay, "neither is set")),
            "无法打开窗口：找不到显示窗口的图形界面（neither is set）");
}

TEST(FailureText, PrintableEscapesWhatWouldSplitOrForgeALine) {
  struct Case {
    std::string given, shown;
  };
  const Case cases[] = {
      {"plain 名字.png", "plain 名字.png"},
      {"a\nb", "a\\nb"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"next line \xc2\x85 here", "next line \\u0085 here"},
      {"line separator \xe2\x80\xa8", "line separator \\u2028"},
      {"not UTF-8 \xff\xfe", "not UTF-8 \\xFF\\xFE"},
      {"cut short \xe4\xb8", "cut short \\xE4\\xB8"},
      {"a surrogate \xed\xa0\x80", "a surrogate \\xED\\xA0\\x80"},
      {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.given), c.shown) << c.shown;
}

}  // namespace
