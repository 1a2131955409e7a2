// SPDX-License-Identifier: MIT
// The command line's reading: what each command line asks for, and what is wrong with the wrong ones.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "demos/demos.h"
#include "shell/command_line.h"

namespace {

using Args = std::vector<std::string>;

// Reads the words as if a shell had passed them: {"-o", "o.png"} becomes a count of 3 and four
// pointers, the last one null. The words are taken by value because the program's name is put
// before them and the parser gets writable pointers into them. They are gone once this returns, so
// the tests can read the result only as long as a CommandLine keeps its own copies of the text,
// the names and the error.
CommandLine Parse(Args args) {
  // This comes before any pointer is taken: inserting at the front moves the strings, and a short
  // string keeps its characters within itself, so an earlier pointer would no longer lead to its
  // word.
  args.insert(args.begin(), "textfx");
  std::vector<char*> argv;
  // By reference, since a pointer into a copy would dangle after its turn of the loop.
  for (std::string& arg : args) argv.push_back(arg.data());
  // As in main, the list ends with a null pointer that the count leaves out.
  argv.push_back(nullptr);
  // The count is that of the words with the program's name, not of argv, which is one longer for
  // its null.
  return ParseCommandLine(int(args.size()), argv.data());
}

// Each row is parsed afresh and compared field by field, but rows that do not render are judged by
// their action alone. Help and version need nothing else to be complete: "render 3d -h" is help
// although it has neither text nor output, and "-wV" is the version although --wrap by itself is
// refused without render.
TEST(CommandLine, WhatEachLineAsksFor) {
  using Action = CommandLine::Action;
  // Rows fill this by position, so a new field belongs at the end with a default value, or the
  // existing rows shift or stop compiling. The defaults from the format on let a row end at its
  // output.
  struct Case {
    Args args;
    Action action;
    const char* effect;  // the demo's name, "" for the menu
    // Empty means the option was not given, which differs from an empty value: "--text=" gives "",
    // while "render menu" gives none.
    std::optional<std::string> text, picture;
    bool wrap;
    std::string output;
    // What --format said, not what the output's name implies: for "dir.png/o.JPEG" it stays empty.
    std::optional<std::string> format = {};
    // 0 stands for no --quality, which cannot be mistaken for a given one as those run from 1 to
    // 100. "001" is read as 1.
    int quality = 0;
    // The first is about the picture alone: "-p ./- -t -" leaves it false, because "./-" is a
    // file's name and the "-" belongs to the text.
    bool pictureFromInput = false, toStandardOutput = false;
  };
  // The rows also settle which request wins: "-Vh" asks for the version first and for help second,
  // and the answer is help.
  const Case cases[] = {
      {{}, Action::Window, "", {}, {}, false, ""},
      {{"--help"}, Action::Help, "", {}, {}, false, ""},
      {{"render", "3d", "-h"}, Action::Help, "", {}, {}, false, ""},
      {{"--version"}, Action::Version, "", {}, {}, false, ""},
      {{"render", "gradient", "--text", "ab", "--output", "o.png"}, Action::Render, "gradient", "ab", {}, false, "o.png"},
      // Options before, between and after the words, and values after "=".
      {{"--output=o.png", "render", "--text=a=b", "3d"}, Action::Render, "3d", "a=b", {}, false, "o.png"},
      {{"--wrap", "render", "--picture", "p.jpg", "picture", "--text", "x", "--output", "o.png"},
       Action::Render, "picture", "x", "p.jpg", true, "o.png"},
      {{"render", "menu", "--output", "m.png"}, Action::Render, "", {}, {}, false, "m.png"},
      // A value is the next argument whatever it looks like; "-" is standard input.
      {{"render", "3d", "--text", "--wrap", "--output", "-o.png"}, Action::Render, "3d", "--wrap", {}, false, "-o.png"},
      {{"render", "3d", "--text", "-", "--output", "o.png"}, Action::Render, "3d", "-", {}, false, "o.png"},
      {{"render", "3d", "--text=", "--output", "o.png"}, Action::Render, "3d", "", {}, false, "o.png"},
      // A value given twice: the last one counts; --wrap twice is --wrap.
      {{"render", "picture", "--text", "a", "--text", "b", "--picture", "p", "--wrap", "--wrap", "--output", "1.png",
        "--output", "2.png"},
       Action::Render, "picture", "b", "p", true, "2.png"},
      // After "--" everything is a word.
      {{"--text", "a", "--output", "o.png", "--", "render", "3d"}, Action::Render, "3d", "a", {}, false, "o.png"},
      // Short options: their value the next argument, flags grouped, one with a value last.
      {{"render", "picture", "-p", "p.jpg", "-wt", "x", "-o", "o.png"}, Action::Render, "picture", "x", "p.jpg", true,
       "o.png"},
      {{"render", "3d", "-t", "-o", "-o", "o.png"}, Action::Render, "3d", "-o", {}, false, "o.png"},
      {{"-V"}, Action::Version, "", {}, {}, false, ""},
      {{"-wV"}, Action::Version, "", {}, {}, false, ""},
      {{"-Vh"}, Action::Help, "", {}, {}, false, ""},
      // Standard input and output; the format in lower case, whatever the output's name.
      {{"render", "picture", "-p", "-", "-t", "a", "-o", "o.png"}, Action::Render, "picture", "a", "-", false, "o.png",
       {}, 0, true},
      {{"render", "picture", "-p", "/dev/stdin", "-t", "a", "-o", "o.png"}, Action::Render, "picture", "a",
       "/dev/stdin", false, "o.png", {}, 0, true},
      {{"render", "picture", "-p", "./-", "-t", "-", "-o", "o.png"}, Action::Render, "picture", "-", "./-", false,
       "o.png"},
      {{"render", "gradient", "-t", "a", "-o", "-", "--format", "PNG"}, Action::Render, "gradient", "a", {}, false, "-",
       "png", 0, false, true},
      {{"render", "3d", "-t", "a", "-o", "/dev/stdout", "--format=jpg", "--quality", "80"}, Action::Render, "3d", "a",
       {}, false, "/dev/stdout", "jpg", 80, false, true},
      {{"render", "3d", "-t", "a", "-o", "o.png", "--format", "webp", "--quality", "100"}, Action::Render, "3d", "a",
       {}, false, "o.png", "webp", 100, false, false},
      {{"render", "3d", "-t", "a", "-o", "dir.png/o.JPEG", "--quality=001"}, Action::Render, "3d", "a", {}, false,
       "dir.png/o.JPEG", {}, 1},
      {{"render", "menu", "-o", "m", "--format", "bmp"}, Action::Render, "", {}, {}, false, "m", "bmp"},
      // Only the names of standard output are standard output.
      {{"render", "3d", "-t", "a", "-o", "./-", "--format", "png"}, Action::Render, "3d", "a", {}, false, "./-", "png"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    // Names the command line in the report of a failed check, since all rows share the same checks
    // below.
    SCOPED_TRACE(shown);
    const CommandLine line = Parse(c.args);
    // Ends the whole test if the action differs, as the other fields would then say little. The
    // parser's error is printed because the likely surprise is a line refused as wrong.
    ASSERT_EQ(line.action, c.action) << line.error;
    // A row for the window, help or version ends here, so what its other columns hold is not
    // compared.
    if (c.action != Action::Render) continue;
    // An empty name has the terminating NUL as its first character and takes the else branch: the
    // menu is a Render with no demo, not a demo of its own.
    if (*c.effect)
      EXPECT_EQ(line.demo, DemoNamed(c.effect));
    else
      EXPECT_EQ(line.demo, nullptr);
    // Comparing the optionals themselves keeps "not given" and "given as empty" apart, for the
    // text and for the picture.
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.picture, c.picture);
    EXPECT_EQ(line.wrap, c.wrap);
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.format, c.format);
    EXPECT_EQ(line.quality, c.quality);
    EXPECT_EQ(line.pictureFromInput, c.pictureFromInput);
    EXPECT_EQ(line.outputToStandardOutput, c.toStandardOutput);
  }
}

// The messages are compared in full, so the rows fix the order of the checks as well as the words.
// A bare "render" lacks an effect, a text and an output, and the effect is what it is told about;
// "-x render" hears of the unknown option first.
TEST(CommandLine, AWrongLineSaysWhatIsWrongOnOneLine) {
  struct Case {
    Args args;
    // The bare message, without the program's name before it and the hint after it.
    std::string error;
  };
  // Most rows are complete but for one thing, so that nothing else can be reported. For --quality
  // the format counts before the name: "o.jpg" with "--format tif" is refused and the message
  // names tif. The output "jpg" is refused too, as a name without an extension gives no format.
  const Case cases[] = {
      // Options that do not exist, or that take no value.
      {{"--bogus"}, "未知的选项：--bogus"},
      {{"-x", "render"}, "未知的选项：-x"},
      {{"--help-all"}, "未知的选项：--help-all"},
      {{"--TEXT", "a"}, "未知的选项：--TEXT"},
      {{"--wrap=no"}, "--wrap 不带值（--wrap=no）"},
      {{"render", "picture", "--wrap=", "--text", "a", "--picture", "p", "--output", "o.png"}, "--wrap 不带值（--wrap=）"},
      {{"--wrap=false", "--help"}, "--wrap 不带值（--wrap=false）"},  // wrong before anything is done
      // Values missing.
      {{"render", "3d", "--output", "o.png", "--text"}, "--text 后面缺少它的值"},
      {{"--picture"}, "--picture 后面缺少它的值"},
      // Words.
      {{"stray"}, "多余的参数：stray"},
      {{"render"}, "render 后面要写效果：gradient、picture、3d 或 menu"},
      {{"render", "4d", "--text", "a", "--output", "o.png"}, "未知的效果：4d（可用 gradient、picture、3d、menu）"},
      {{"render", "3d", "extra", "--text", "a", "--output", "o.png"}, "多余的参数：extra"},
      // Options and effects that do not go together.
      {{"--text", "abc"}, "--text、--picture、--wrap、--output、--format 和 --quality 只用于 render"},
      {{"--wrap"}, "--text、--picture、--wrap、--output、--format 和 --quality 只用于 render"},
      {{"--format", "png"}, "--text、--picture、--wrap、--output、--format 和 --quality 只用于 render"},
      {{"-o", "o.jpg", "--quality", "50"}, "--text、--picture、--wrap、--output、--format 和 --quality 只用于 render"},
      {{"render", "3d", "--text", "a"}, "缺少 --output"},
      {{"render", "gradient", "--output", "o.png"}, "缺少 --text"},
      {{"render", "picture", "--text", "a", "--output", "o.png"}, "render picture 缺少 --picture"},
      {{"render", "3d", "--text", "a", "--wrap", "--output", "o.png"}, "--picture 和 --wrap 只用于 render picture"},
      {{"render", "menu", "--text", "a", "--output", "o.png"}, "render menu 只接受 --output、--format 和 --quality"},
      {{"render", "picture", "-p", "-", "-t", "-", "-o", "o.png"}, "--text - 和 --picture - 不能都从标准输入读取"},
      {{"render", "picture", "-p", "/dev/fd/0", "-t", "-", "-o", "o.png"},
       "--text - 和 --picture /dev/fd/0 不能都从标准输入读取"},
      // Short options: unknown letters, a value glued on, a long option with one dash.
      {{"-wx"}, "未知的选项：-x（在 -wx 里）"},
      {{"render", "3d", "-tabc", "-o", "o.png"}, "-t 的值要写在下一个参数里（-tabc）"},
      {{"render", "3d", "-o", "o.png", "-t"}, "-t 后面缺少它的值"},
      {{"render", "3d", "-text", "a", "-o", "o.png"}, "未知的选项：-text（长选项要写两个减号：--text）"},
      {{"-quality=80"}, "未知的选项：-quality=80（长选项要写两个减号：--quality）"},
      {{"--help=yes"}, "--help 不带值（--help=yes）"},
      // Standard output needs a format; the formats; the quality, its range and its formats.
      {{"render", "3d", "-t", "a", "-o", "-"}, "--output - 要用 --format 指明格式（png、jpg、bmp、tif、webp、avif、ico）"},
      {{"render", "3d", "-t", "a", "-o", "/dev/stdout"},
       "--output /dev/stdout 要用 --format 指明格式（png、jpg、bmp、tif、webp、avif、ico）"},
      {{"render", "3d", "-t", "a", "-o", "o.png", "--format", "gif"},
       "未知的格式：gif（可用 png、jpg、bmp、tif、webp、avif、ico）"},
      {{"render", "3d", "-t", "a", "-o", "o.png", "--format", ".png"},
       "未知的格式：.png（可用 png、jpg、bmp、tif、webp、avif、ico）"},
      {{"render", "3d", "-t", "a", "-o", "o.png", "--quality", "80"}, "--quality 只用于 jpg 和 webp 格式（输出为 o.png）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--format", "tif", "--quality", "80"},
       "--quality 只用于 jpg 和 webp 格式（输出为 tif）"},
      {{"render", "3d", "-t", "a", "-o", "jpg", "--quality", "80"}, "--quality 只用于 jpg 和 webp 格式（输出为 jpg）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--quality", "0"}, "--quality 要 1 到 100 的整数（0）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--quality", "101"}, "--quality 要 1 到 100 的整数（101）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--quality", "-5"}, "--quality 要 1 到 100 的整数（-5）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--quality", "1e2"}, "--quality 要 1 到 100 的整数（1e2）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--quality", " 80"}, "--quality 要 1 到 100 的整数（ 80）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--quality", "99999999999"},
       "--quality 要 1 到 100 的整数（99999999999）"},
      {{"render", "3d", "-t", "a", "-o", "o.jpg", "--quality="}, "--quality 要 1 到 100 的整数（）"},
      // What was given is shown escaped: a line end never splits the message.
      {{"--te\nxt"}, "未知的选项：--te\\nxt"},
      {{"render", "3\x1b[2Jd", "--text", "a", "--output", "o"}, "未知的效果：3\\x1B[2Jd（可用 gradient、picture、3d、menu）"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = Parse(c.args);
    // The error is compared only once the line is known to be refused; an accepted line ends the
    // test here.
    ASSERT_EQ(line.action, CommandLine::Action::Wrong);
    EXPECT_EQ(line.error, c.error);
    // The printed text is the message on one line and the hint on the next, each with its line
    // end. That holds because the message is already escaped: a raw line end from "--te\nxt" would
    // make three lines of it.
    EXPECT_EQ(WrongCommandLineText(line), "textfx: " + c.error + "\n用 textfx --help 查看用法\n");
  }
}

// The demos come from the program's own list, so one that is added there without a matching line
// in the usage fails here.
TEST(CommandLine, TheUsageNamesEveryDemoWithItsLine) {
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("textfx render gradient|picture|3d --text 文字"), std::string::npos) << usage;
  for (const Demo& demo : Demos()) {
    const std::string name = demo.name;
    // Names are padded to 11 columns: "3d" gets 9 spaces and "gradient" 3. The line ends on both
    // sides make the whole line match, not a part of it. A name must stay shorter than 11
    // characters: at 11 no gap is left, and beyond that the unsigned subtraction wraps to a huge
    // count and the string cannot be built.
    EXPECT_NE(usage.find("\n  " + name + std::string(11 - name.size(), ' ') + demo.usage + "\n"), std::string::npos)
        << name;
  }
  // The menu is not looked up as a demo, so its line is written out here, with 7 spaces to reach
  // the same 11 columns.
  EXPECT_NE(usage.find("\n  menu       菜单画面，640 × 480\n"), std::string::npos);
}

}  // namespace
