// SPDX-License-Identifier: MIT
// The words for failures: the window's boxes, the message lines, and names made fit for one line.
#include <gtest/gtest.h>

#include <string>

#include "kit/utf.h"
#include "shell/failure_text.h"

namespace {

using kit::ErrorKind;
using Step = Failure::Step;

// The same kind reads differently by step: NoPermission is about reading when loading and about
// writing when saving, and OutOfMemory blames the picture's size only when loading. The box text
// is compared whole.
TEST(FailureText, TheBoxSaysTheStepTheReasonAndAnOldFileOnlyWhereThereWasOne) {
  struct Case {
    Step step;
    ErrorKind kind;
    // Whether a file of that name was there and is untouched. It adds a clause to a save that
    // failed on the way, but not to one refused for its name.
    bool oldFileKept;
    std::u16string box;
  };
  const Case cases[] = {
      {Step::Load, ErrorKind::CannotOpen, false, u"图片没有载入：无法读取这个文件。"},
      {Step::Load, ErrorKind::NotFound, false, u"图片没有载入：找不到这个文件。"},
      {Step::Load, ErrorKind::NoPermission, false, u"图片没有载入：没有读取这个文件的权限。"},
      {Step::Load, ErrorKind::IsAFolder, false, u"图片没有载入：这是一个文件夹，不是图片文件。"},
      {Step::Load, ErrorKind::EmptyFile, false, u"图片没有载入：这个文件是空的。"},
      {Step::Load, ErrorKind::NotAFile, false, u"图片没有载入：这是特殊文件（例如设备），不是图片文件。"},
      {Step::Load, ErrorKind::LinkLoop, false, u"图片没有载入：路径中的符号链接太多，或者链接绕成了圈。"},
      {Step::Load, ErrorKind::NotUnicode, false, u"图片没有载入：文件名含有无法识别的字符。"},
      {Step::Load, ErrorKind::NameTooLong, false, u"图片没有载入：文件的路径太长，最多 255 个字符（255 个 UTF-16 单元，表情符号等少数字符各占两个）。"},
      {Step::Load, ErrorKind::OutOfMemory, false, u"图片没有载入：图片太大，这台电脑的内存容纳不下。"},
      {Step::Draw, ErrorKind::OutOfMemory, false, u"图像没有画完：内存不足。"},
      {Step::Save, ErrorKind::NoPermission, true, u"图像没有保存：没有写入这个文件或文件夹的权限，原有文件保持不变。"},
      {Step::Save, ErrorKind::NoPermission, false, u"图像没有保存：没有写入这个文件或文件夹的权限。"},
      {Step::Save, ErrorKind::NoRoom, true, u"图像没有保存：磁盘空间不足，原有文件保持不变。"},
      {Step::Save, ErrorKind::ReadOnly, true, u"图像没有保存：这里的文件系统是只读的，不能写入，原有文件保持不变。"},
      {Step::Save, ErrorKind::ReadOnly, false, u"图像没有保存：这里的文件系统是只读的，不能写入。"},
      {Step::Save, ErrorKind::QuotaFull, false, u"图像没有保存：超出了磁盘配额。"},
      {Step::Save, ErrorKind::FileTooBig, true, u"图像没有保存：文件超出了大小限制，原有文件保持不变。"},
      {Step::Save, ErrorKind::NotFound, false, u"图像没有保存：要保存到的文件夹不存在。"},
      {Step::Save, ErrorKind::NotAFolder, false, u"图像没有保存：路径中有一段不是文件夹。"},
      {Step::Save, ErrorKind::PathTooLong, false, u"图像没有保存：文件名或路径太长，超出了文件系统的限制。"},
      {Step::Save, ErrorKind::WriteFailed, false, u"图像没有保存：写入文件失败。"},
      {Step::Save, ErrorKind::TooLargeToSave, true, u"图像没有保存：图像太大，这台电脑的内存不够用来保存它，原有文件保持不变。"},
      // Refused by the name alone: nothing was written over anything.
      {Step::Save, ErrorKind::UnknownExtension, true, u"图像没有保存：不支持以这个扩展名保存图像，请改用 .png、.jpg 等格式。"},
      {Step::Save, ErrorKind::NameTooLong, true, u"图像没有保存：文件的路径太长，最多 255 个字符（255 个 UTF-16 单元，表情符号等少数字符各占两个）。"},
  };
  for (const Case& c : cases) {
    // The trace is printed as bytes, so the UTF-16 text is converted first.
    SCOPED_TRACE(kit::ToUtf8(c.box));
    // Every row gets the library's words and a path although no expected box contains either,
    // which shows that the box leaves both out.
    Failure failure(c.step, kit::Error::From(c.kind, "the library's words"), u"/tmp/x.png");
    // The constructor does not take this, so it is set before the text is made.
    failure.oldFileKept = c.oldFileKept;
    EXPECT_EQ(BoxText(failure), c.box);
  }
}

// A reason line is built from the kind's sentence, then the clause on the old file, then the
// library's words in brackets.
TEST(FailureText, AMessageLineHasTheLibrarysWordsInBracketsOnOneLine) {
  EXPECT_EQ(ReasonLine(Failure(Step::Load, kit::Error::From(ErrorKind::NotAPicture, "x.png: Not a PNG file"))),
            "这个文件不是图片，或者已经损坏（x.png: Not a PNG file）");
  // Without words from the library there are no empty brackets.
  EXPECT_EQ(ReasonLine(Failure(Step::Save, kit::Error::From(ErrorKind::WriteFailed))), "写入文件失败");
  Failure kept(Step::Save, kit::Error::From(ErrorKind::NoRoom, "write"));
  kept.oldFileKept = true;
  // The clause on the old file belongs to the sentence and so stands before the brackets.
  EXPECT_EQ(ReasonLine(kept), "磁盘空间不足，原有文件保持不变（write）");
  EXPECT_EQ(ReasonLine(Failure(Step::Load, kit::Error::From(ErrorKind::CannotOpen, "a\nb: gone"))),
            "无法读取这个文件（a\\nb: gone）");
  // A caller's mistake is the programmer's to read, not the user's.
  EXPECT_EQ(ReasonLine(Failure(Step::Save, kit::Error::From(ErrorKind::BadRequest, "rows beyond the height"))),
            "写入文件失败");
  // The figures and the place a kind tells are in its sentence.
  EXPECT_EQ(ReasonLine(Failure(Step::Load, kit::Error::From(ErrorKind::CutOff).With(12, 480))),
            "图片文件不完整，共 480 行，只有前 12 行");
  // The meaning of the two numbers depends on the kind: here width and height, for CutOff the rows
  // read and the rows in all, for TooLargeToSave the megabytes needed and those available.
  // Swapping them would still compile.
  EXPECT_EQ(ReasonLine(Failure(Step::Load, kit::Error::From(ErrorKind::TooLarge).With(90000, 80000))),
            "图片太大（90000 × 80000 像素），这台电脑的内存容纳不下");
  EXPECT_EQ(ReasonLine(Failure(Step::Save, kit::Error::From(ErrorKind::TooLargeToSave).With(900, 120))),
            "图像太大，保存它需要约 900 MB 内存，这台电脑只有 120 MB 可用");
  // A place turns a save's reason into one about the temporary folder, with the kind's usual
  // sentence after the colon. The place is escaped like the library's words.
  EXPECT_EQ(ReasonLine(Failure(Step::Save, kit::Error::From(ErrorKind::NoRoom, "No space left on device").In("/t\nmp"))),
            "临时文件夹 /t\\nmp 无法使用：磁盘空间不足（No space left on device）");
  // A missing temporary folder has a sentence of its own instead of the colon form, so the line
  // does not speak of the folder being saved to.
  EXPECT_EQ(ReasonLine(Failure(Step::Save, kit::Error::From(ErrorKind::NotFound, "No such file or directory").In("/nope"))),
            "临时文件夹 /nope 不存在（No such file or directory）");
  // A format whose loader or saver is missing names the package that adds it.
  kit::Error noWriter = kit::Error::From(ErrorKind::NoWriter);
  // The format is set by its lower-case name, and the sentence shows it as "WebP".
  noWriter.format = "webp";
  EXPECT_EQ(ReasonLine(Failure(Step::Save, noWriter)),
            "这台电脑上无法保存 WebP 图片：请安装软件包 webp-pixbuf-loader，或者改用 .png、.jpg 等格式");
  // Reading names the same package but does not suggest another format, as the picture already has
  // one.
  kit::Error noReader = kit::Error::From(ErrorKind::NoReader);
  noReader.format = "webp";
  EXPECT_EQ(ReasonLine(Failure(Step::Load, noReader)), "这是 WebP 图片，这台电脑上无法读取：请安装软件包 webp-pixbuf-loader");
  // The limit in the sentence is the number given here, 16383, not one looked up by the format.
  EXPECT_EQ(ReasonLine(Failure(Step::Save, kit::Error::OverLimit("webp", 16383, {}))),
            "WebP 图像的宽和高最多 16383 像素，这个图像太大，请改用 .png 等格式");
}

// The line puts the step and the file before the same reason that ReasonLine gives, brackets
// included. The file's name is escaped, so a line end in it shows as "\n" and the message stays on
// one line.
TEST(FailureText, TheCommandLineSaysWhatCouldNotBeDoneWithWhichFileAndWhy) {
  struct Case {
    Step step;
    ErrorKind kind;
    // Empty for drawing, whose line then goes straight from the step to the colon.
    std::u16string file;
    std::string line;
  };
  const Case cases[] = {
      {Step::Load, ErrorKind::NotAPicture, u"a\n.jpg", "无法读取图片 a\\n.jpg：这个文件不是图片，或者已经损坏（words）"},
      {Step::Draw, ErrorKind::OutOfMemory, u"", "无法绘制：内存不足（words）"},
      // One wording for every save, refused by its name or failed on the way.
      {Step::Save, ErrorKind::NoExtension, u"out", "无法保存 out：文件名缺少扩展名（例如 .png 或 .jpg），无法确定图像格式（words）"},
      {Step::Save, ErrorKind::NoRoom, u"o.png", "无法保存 o.png：磁盘空间不足（words）"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureLine(Failure(c.step, kit::Error::From(c.kind, "words"), c.file)), c.line);
  // A window that does not open has neither a step nor a file, so its line is made from the error
  // alone.
  struct WindowCase {
    kit::Error error;
    std::string line;
  };
  // The place is the display or the module's path, by kind. NoFirstFrame shows its first number as
  // seconds; the second is not in the line.
  const WindowCase windowCases[] = {
      {kit::Error::From(ErrorKind::NoDisplay), "无法打开窗口：找不到显示窗口的图形界面：DISPLAY 和 WAYLAND_DISPLAY 都没有设置"},
      {kit::Error::From(ErrorKind::DisplayFailed, "cannot open display: :9").In(":9"),
       "无法打开窗口：无法连接到图形界面 :9（cannot open display: :9）"},
      {kit::Error::From(ErrorKind::NoFirstFrame).With(10, 0).In("wayland-1"),
       "无法打开窗口：图形界面 wayland-1 在 10 秒内没有显示出窗口"},
      {kit::Error::From(ErrorKind::DisplayModuleMissing).In("/usr/lib/textfx/textfx-gtk.so"),
       "无法打开窗口：缺少程序的显示模块 /usr/lib/textfx/textfx-gtk.so，程序没有完整安装"},
  };
  for (const WindowCase& c : windowCases) EXPECT_EQ(WindowFailureLine(c.error), c.line);
}

TEST(FailureText, PrintableEscapesWhatWouldSplitOrForgeALine) {
  struct Case {
    std::string given, shown;
  };
  // The row with a NUL gives its length, 5, because a string made from the literal alone would end
  // after "nul".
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
  // The expected text labels a failure, since the given one could upset the terminal or split the
  // report.
  for (const Case& c : cases) EXPECT_EQ(Printable(c.given), c.shown) << c.shown;
}

}  // namespace
