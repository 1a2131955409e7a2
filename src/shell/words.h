// SPDX-License-Identifier: MIT
// Every sentence the user reads, but the reasons of failures (failure_text.h): the help, the
// command line's mistakes, the render's steps, the boxes' caption, the menu's credit line and the
// words the display backend's own dialogs say. Edit a wording here, and nowhere else.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demos/face.h"
#include "kit/display/backend.h"
#include "win32/types.h"

// What is wrong with a command line. Its sentence fills in the words given ({1}, {2}), which the
// caller has made fit for one line (Printable).
enum class Mistake {
  LongOptionOneDash,    // {1} the argument, {2} the option's name without dashes
  UnknownOption,        // {1} the option
  UnknownOptionIn,      // {1} the letter's option (-x), {2} the argument it is in
  ValueInNextArgument,  // {1} the option (-t), {2} the argument
  ValueMissing,         // {1} the option
  FlagWithValue,        // {1} the flag, {2} the argument
  RenderOptionsOnly,
  ExtraArgument,        // {1} the argument
  EffectMissing,        // {1} the effects, "a、b 或 c"
  UnknownEffect,        // {1} the effect given, {2} the effects, "a、b、c"
  OutputMissing,
  OutputEmpty,
  PictureEmpty,
  MenuOptionsOnly,
  TextMissing,
  PictureMissing,       // {1} the effect
  PictureOptionsOnly,   // {1} the effects that take a picture, "render picture"
  BothFromInput,        // {1} the picture's name
  UnknownFormat,        // {1} the format given, {2} the formats
  FormatNeeded,         // {1} the output, {2} the formats
  QualityOutOfRange,    // {1} the value given
  QualityNotTaken,      // {1} the formats that take one, {2} the format or the output
};
std::string MistakeText(Mistake mistake, std::initializer_list<std::string_view> fills = {});
// The marks between the names of a list in a sentence ("a、b、c"), and before the last one of
// a list of choices ("a、b 或 c").
inline constexpr char kListMark[] = "、";
inline constexpr char kLastChoiceMark[] = " 或 ";
// And before the last one of a list of several that all apply ("jpg 和 webp").
inline constexpr char kLastAndMark[] = " 和 ";

// What a wrong command line prints on stderr: `why`, then where the help is.
std::string WrongCommandLineWords(const std::string& why);

// The help text (several lines, ending in a newline), with the formats --format names, those
// --quality applies to, and their default qualities (format, quality).
std::string UsageWords(const std::string& formats, const std::string& qualityFormats,
                       const std::vector<std::pair<std::string, int>>& defaultQualities);

// The line when the help or the version could not all be written, with the system's `reason`.
std::string OutputUnwritableLine(const char* reason);

// The work of a render that a terminal is shown ("载入图片"), and the line of a step
// ("textfx: 载入图片…").
std::string WorkWords(Work work);
std::string ProgressWords(const std::string& step);

// What the render's lines say where a file's name would stand for a picture read from standard
// input or written to standard output, and why it does not start with such a stream.
inline constexpr char kStandardInputWords[] = "标准输入";
inline constexpr char kStandardOutputWords[] = "标准输出";
inline constexpr char kInputClosedWords[] = "标准输入已关闭";
inline constexpr char kInputIsTerminalWords[] = "标准输入是终端：请把图片重定向或用管道送进来";
inline constexpr char kOutputClosedWords[] = "标准输出已关闭";
inline constexpr char kOutputIsTerminalWords[] =
    "标准输出是终端，图片不写到终端上：请重定向到文件或管道，或者给 --output 一个文件名";

// The caption of every box the window's demos show.
inline constexpr WCHAR kNoticeCaption[] = u"提示";

// The menu's second line.
inline constexpr WCHAR kCreditLine[] = u"textfx：在 Linux 上重现的小小文字特效演示";

// The words of the display backend's own dialogs.
kit::DialogWords DisplayWords();
