// SPDX-License-Identifier: MIT
// What went wrong, in the program's language: one reason for each kind of failure, told by the
// window's boxes and by the command line's messages alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "demos/face.h"
#include "kit/error.h"

// The reason for `error` at `step`, a clause without a full stop ("找不到这个文件"), with the
// figures its kind tells.
std::u16string ReasonText(const kit::Error& error, Failure::Step step);

// The reason for `failure` as the window's box says it: its step, the reason and, where a save was
// tried over an existing file, that the file was kept ("图像没有保存：…，原有文件保持不变。").
std::u16string BoxText(const Failure& failure);

// The reason for `failure` and, in brackets, the library's or the system's own words, for a
// message line.
std::string ReasonLine(const Failure& failure);

// What the library or the system said about `error`, in brackets ("（No space left on device）"),
// or nothing.
std::string SaidLine(const kit::Error& error);

// The command line's line for `failure`: what could not be done, with the file's name, and why
// ("无法读取图片 a.jpg：…", "无法绘制：…", "无法保存 b.png：…").
std::string FailureLine(const Failure& failure);

// The same with the file shown as `shownName` (already fit for one line), as when it is standard
// input or output.
std::string FailureLine(const Failure& failure, const std::string& shownName);

// The same for a failure at `step` with the `reason` already worded (a standard stream that
// cannot be used).
std::string FailureLine(Failure::Step step, const std::string& shownName, const std::string& reason);

// What is wrong with the text given to `render`.
enum class TextProblem {
  Empty,
  HasNul,
  NotUtf8,
  TooLong,          // more UTF-16 units than the text buffer holds
  InputTooLong,     // standard input holds more bytes than any text that fits
  InputClosed,      // standard input is not open
  InputWriteOnly,   // standard input is open for writing only
  InputIsAFolder,   // standard input is a folder
  InputUnreadable,  // reading standard input failed otherwise
};

// The line for a text `problem`. For TooLong: the text's `characters` (code points, as a user counts
// them) and `units`; for InputUnreadable: the errno value `error`.
std::string TextProblemLine(TextProblem problem, std::size_t characters = 0, std::size_t units = 0, int error = 0);

// The line for a file name given on the command line that is not UTF-8.
std::string FileNameNotUtf8Line(std::string_view given);

// Why the window cannot open, with the toolkit's or the system's words in brackets, for a message line
// ("无法打开窗口：…（…）").
std::string WindowFailureLine(const kit::Error& error);

// `text` fit for one line of a message: control characters, backslashes and bytes that are not UTF-8
// are written as escapes (\n, \t, \\, \xNN, \u0085), so that a name never splits or forges a line.
std::string Printable(std::string_view text);
