// SPDX-License-Identifier: MIT
// The reasons of the failures, in Chinese.
#include "shell/failure_text.h"

#include <glib.h>

#include <cstdio>
#include <cstring>

#include "kit/picture/formats.h"
#include "kit/utf.h"
#include "shell/given_text.h"

namespace {

using kit::ErrorKind;

// Whether a failure of `kind` came while the file was being written, so that an old file there
// is worth a word: it was left as it was.
bool TriedToWrite(ErrorKind kind) {
  // Reason adds its words about the old file only for the kinds listed here, so a new kind of
  // write failure has to be listed too. A kind such as UnknownExtension or NotFound gives false.
  switch (kind) {
    case ErrorKind::NoPermission:
    case ErrorKind::ReadOnly:
    case ErrorKind::NoRoom:
    case ErrorKind::QuotaFull:
    case ErrorKind::FileTooBig:
    case ErrorKind::WriteFailed:
    case ErrorKind::TooLargeToSave:
    case ErrorKind::OutOfMemory:
      return true;
    default:
      return false;
  }
}

std::u16string Figure(long long n) { return kit::ToUtf16(std::to_string(n)); }

// The file system's reasons, the same for reading and saving; nothing for another kind.
const char16_t* FileSystemReason(ErrorKind kind) {
  // NoPermission is not here because reading and saving word it differently. A null result sends
  // ReasonText on to the words of the step.
  switch (kind) {
    case ErrorKind::NotAFolder:
      return u"路径中有一段不是文件夹";
    case ErrorKind::NotUnicode:
      return u"文件名含有无法识别的字符";
    case ErrorKind::LinkLoop:
      return u"路径中的符号链接太多，或者链接绕成了圈";
    case ErrorKind::PathTooLong:
      return u"文件名或路径太长，超出了文件系统的限制";
    case ErrorKind::ReadOnly:
      return u"这里的文件系统是只读的，不能写入";
    case ErrorKind::NoRoom:
      return u"磁盘空间不足";
    case ErrorKind::QuotaFull:
      return u"超出了磁盘配额";
    case ErrorKind::FileTooBig:
      return u"文件超出了大小限制";
    case ErrorKind::ReaderGone:
      return u"读取输出的程序已经退出";
    default:
      return nullptr;
  }
}

// The reason, where the work failed when not at the file, and the old file where it was kept
// through a save's failure.
std::u16string Reason(const Failure& failure) {
  std::u16string text = ReasonText(failure.error, failure.step);
  // A `place` in a save's failure is shown as the temporary folder. A missing folder and one that
  // is no folder get their own sentence, since ReasonText would speak of the folder or path being
  // saved to. Other kinds keep their reason behind it: NoRoom at /tmp gives 临时文件夹 /tmp
  // 无法使用：磁盘空间不足. The early returns lose no word about the old file, as TriedToWrite is false for
  // both kinds.
  if (!failure.error.place.empty() && failure.step == Failure::Step::Save) {
    const std::u16string folder = u"临时文件夹 " + kit::ToUtf16(Printable(failure.error.place));
    if (failure.error.kind == ErrorKind::NotFound) return folder + u" 不存在";
    if (failure.error.kind == ErrorKind::NotAFolder) return folder + u" 不是文件夹";
    text = folder + u" 无法使用：" + text;
  }
  if (failure.step == Failure::Step::Save && failure.oldFileKept && TriedToWrite(failure.error.kind))
    text += u"，原有文件保持不变";
  return text;
}

}  // namespace

std::u16string ReasonText(const kit::Error& error, Failure::Step step) {
  const ErrorKind kind = error.kind;
  // What the figures mean depends on the kind: the rows present and the rows in all for CutOff,
  // width and height for TooLarge, megabytes needed and available for TooLargeToSave.
  const long long first = error.figures[0], second = error.figures[1];
  // This and the file system's reasons come before the step, so they read the same for loading,
  // drawing and saving.
  if (kind == ErrorKind::NameTooLong) return u"文件的路径太长，最多 255 个字符（255 个 UTF-16 单元，表情符号等少数字符各占两个）";
  if (const char16_t* reason = FileSystemReason(kind)) return reason;
  switch (step) {
    case Failure::Step::Load:
      switch (kind) {
        case ErrorKind::NotFound:
          return u"找不到这个文件";
        case ErrorKind::NoPermission:
          return u"没有读取这个文件的权限";
        case ErrorKind::IsAFolder:
          return u"这是一个文件夹，不是图片文件";
        case ErrorKind::NotAFile:
          return u"这是特殊文件（例如设备），不是图片文件";
        case ErrorKind::EmptyFile:
          return u"这个文件是空的";
        case ErrorKind::NotAPicture:
          return u"这个文件不是图片，或者已经损坏";
        case ErrorKind::CutOff:
          return u"图片文件不完整，共 " + Figure(second) + u" 行，只有前 " + Figure(first) + u" 行";
        case ErrorKind::TooLarge:
          // Without both figures the size is left out, so the message never shows 0 × 0.
          if (first > 0 && second > 0)
            return u"图片太大（" + Figure(first) + u" × " + Figure(second) + u" 像素），这台电脑的内存容纳不下";
          return u"图片太大，这台电脑的内存容纳不下";
        case ErrorKind::OutOfMemory:
          return u"图片太大，这台电脑的内存容纳不下";
        // The package is named only when the format is found and has one; otherwise the words are
        // those of NotAPicture.
        case ErrorKind::NoReader:
          if (const auto* format = kit::picture::FormatNamed(error.format); format && format->package)
            return u"这是 " + kit::ToUtf16(format->title) + u" 图片，这台电脑上无法读取：请安装软件包 " +
                   kit::ToUtf16(format->package);
          return u"这个文件不是图片，或者已经损坏";
        default:
          return u"无法读取这个文件";
      }
    case Failure::Step::Draw:
      return u"内存不足";
    // Saving leaves this switch for the one below; loading and drawing have returned in every
    // case, drawing with a lack of memory for whatever kind gets this far.
    case Failure::Step::Save:
      break;
  }
  switch (kind) {
    case ErrorKind::NothingToSave:
      return u"没有可保存的图像（没有载入图片）";
    case ErrorKind::NoExtension:
      return u"文件名缺少扩展名（例如 .png 或 .jpg），无法确定图像格式";
    case ErrorKind::ExtensionTooLong:
      return u"扩展名太长，不是本程序认识的图像格式，请改用 .png、.jpg 等格式";
    case ErrorKind::UnknownExtension:
      return u"不支持以这个扩展名保存图像，请改用 .png、.jpg 等格式";
    case ErrorKind::NoWriter:
      if (const auto* format = kit::picture::FormatNamed(error.format); format && format->package)
        return u"这台电脑上无法保存 " + kit::ToUtf16(format->title) + u" 图片：请安装软件包 " +
               kit::ToUtf16(format->package) + u"，或者改用 .png、.jpg 等格式";
      return u"不支持以这个扩展名保存图像，请改用 .png、.jpg 等格式";
    case ErrorKind::NotFound:
      return u"要保存到的文件夹不存在";
    case ErrorKind::IsAFolder:
      return u"这是一个文件夹，请写出文件夹中要保存的文件的名字（例如 .png 或 .jpg 文件）";
    case ErrorKind::NotAFile:
      return u"这个名字是特殊文件（例如设备），不是普通文件";
    case ErrorKind::TooLargeForFormat: {
      const auto* format = kit::picture::FormatNamed(error.format);
      return (format ? kit::ToUtf16(format->title) + u" " : u"") + u"图像的宽和高最多 " +
             kit::ToUtf16(std::to_string(error.limit)) + u" 像素，这个图像太大，请改用 .png 等格式";
    }
    case ErrorKind::NoPermission:
      return u"没有写入这个文件或文件夹的权限";
    case ErrorKind::TooLargeToSave:
      if (first > 0)
        return u"图像太大，保存它需要约 " + Figure(first) + u" MB 内存，这台电脑只有 " + Figure(second) + u" MB 可用";
      return u"图像太大，这台电脑的内存不够用来保存它";
    case ErrorKind::OutOfMemory:
      return u"图像太大，这台电脑的内存不够用来保存它";
    default:
      return u"写入文件失败";
  }
}

// The box leaves out the library's or the system's own words; ReasonLine adds them for message
// lines.
std::u16string BoxText(const Failure& failure) {
  const char16_t* heading = u"图像没有保存";
  if (failure.step == Failure::Step::Load) heading = u"图片没有载入";
  if (failure.step == Failure::Step::Draw) heading = u"图像没有画完";
  return std::u16string(heading) + u"：" + Reason(failure) + u"。";
}

std::string ReasonLine(const Failure& failure) {
  std::string line = kit::ToUtf8(Reason(failure));
  return line + SaidLine(failure.error);
}

std::string SaidLine(const kit::Error& error) {
  // A caller's mistake says it to the programmer, not to the user.
  if (error.detail.empty() || error.kind == ErrorKind::BadRequest) return {};
  // Escaped, so that a line feed in the detail cannot split the message.
  return "（" + Printable(error.detail) + "）";
}

std::string FailureLine(const Failure& failure) { return FailureLine(failure, Printable(kit::ToUtf8(failure.file))); }

std::string FailureLine(const Failure& failure, const std::string& name) {
  return FailureLine(failure.step, name, ReasonLine(failure));
}

std::string FailureLine(Failure::Step step, const std::string& name, const std::string& reason) {
  switch (step) {
    case Failure::Step::Load:
      return "无法读取图片 " + name + "：" + reason;
    case Failure::Step::Draw:
      return "无法绘制：" + reason;
    case Failure::Step::Save:
      break;
  }
  return "无法保存 " + name + "：" + reason;
}

std::string TextProblemLine(TextProblem problem, std::size_t characters, std::size_t units, int error) {
  const std::string most = std::to_string(kTextCapacity - 1);
  switch (problem) {
    case TextProblem::Empty:
      return "文字是空的";
    case TextProblem::HasNul:
      return "文字中含有 NUL 字符";
    case TextProblem::NotUtf8:
      return "文字不是有效的 UTF-8";
    case TextProblem::TooLong: {
      std::string line = "文字太长：" + std::to_string(characters) + " 个字符，最多 " + most + " 个（" + most +
                         " 个 UTF-16 单元";
      // Added only when the two counts differ, because the first alone can look within bounds:
      // 1020 letters and 2 emoji are 1022 characters but 1024 units, over the limit of 1023.
      if (units != characters) line += "，这段文字占 " + std::to_string(units) + " 个：表情符号等少数字符各占两个";
      return line + "）";
    }
    case TextProblem::InputTooLong:
      return "文字太长：标准输入超过 " + std::to_string(kMaxTextBytes) + " 个字节，文字最多 " + most + " 个字符";
    case TextProblem::InputClosed:
      return "无法读取标准输入：标准输入已关闭";
    case TextProblem::InputWriteOnly:
      return "无法读取标准输入：标准输入只能写入";
    case TextProblem::InputIsAFolder:
      return "无法读取标准输入：标准输入是文件夹";
    // Only this problem reaches strerror, so its caller has to pass the errno value; the other
    // problems ignore `error`.
    case TextProblem::InputUnreadable:
      break;
  }
  return std::string("无法读取标准输入（") + std::strerror(error) + "）";
}

std::string FileNameNotUtf8Line(std::string_view given) { return "文件名不是有效的 UTF-8：" + Printable(given); }

std::string WindowFailureLine(const kit::Error& error) {
  const std::string place = Printable(error.place);
  std::string reason;
  switch (error.kind) {
    case ErrorKind::NoDisplay:
      reason = "找不到显示窗口的图形界面：DISPLAY 和 WAYLAND_DISPLAY 都没有设置";
      break;
    case ErrorKind::DisplayModuleMissing:
      reason = "缺少程序的显示模块 " + place + "，程序没有完整安装";
      break;
    case ErrorKind::DisplayModuleBroken:
      reason = "程序的显示模块 " + place + " 无法载入，它已经损坏或者不属于这个版本";
      break;
    case ErrorKind::OutOfMemory:
      reason = "内存不足";
      break;
    case ErrorKind::NoThreadLeft:
      reason = "无法为窗口创建线程，允许的进程和线程数已经用完，或者内存不足";
      break;
    case ErrorKind::NoFirstFrame:
      reason = "图形界面 " + place + " 在 " + std::to_string(error.figures[0]) + " 秒内没有显示出窗口";
      break;
    default:
      reason = "无法连接到图形界面 " + place;
      break;
  }
  return "无法打开窗口：" + reason + SaidLine(error);
}

std::string Printable(std::string_view text) {
  std::string out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    char escape[8];
    if (byte >= 0x80) {
      // The end of the valid part of the next four bytes: past p when a whole character starts there.
      const char* next = p;
      // No UTF-8 character is longer than four bytes, and a fixed limit keeps each step short
      // however long the text is. The result is not used, because the four bytes may cut the
      // following character in half: for é€ they are C3 A9 E2 82, not valid as a whole, yet `next`
      // stands two bytes past `p`, after the whole é.
      g_utf8_validate(p, end - p > 4 ? 4 : end - p, &next);
      // Only the first byte is known to be bad, so one byte is escaped and the next is tried
      // afresh: FF 41 gives \xFF and then A.
      if (next == p) {
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        out += escape;
        ++p;
        continue;
      }
      const char* after = g_utf8_next_char(p);
      const gunichar c = g_utf8_get_char(p);
      // These are valid UTF-8 but are control characters or the line and paragraph separators,
      // which could break the line. Other characters are copied whole, so Chinese names stay
      // readable.
      if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
        std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
        out += escape;
      } else {
        out.append(p, after);
      }
      p = after;
      continue;
    }
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\\') {
      // Doubled so that the escapes can be told apart: a name with a backslash and an n shows \\n,
      // a line feed shows \n.
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      // An ESC becomes \x1B, so a terminal does not act on it; 0x7F is DEL, just above the
      // printable ASCII range.
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += char(byte);
    }
    ++p;
  }
  return out;
}
