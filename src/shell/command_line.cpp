// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

#include <string_view>
#include <vector>

#include "demos/demos.h"
#include "kit/picture/formats.h"
#include "shell/failure_text.h"

namespace {

// `render menu`: the menu alone, beside the demos' names.
constexpr const char* kMenuName = "menu";

// The demos' names and "menu", joined by `between` (the last one by `last`).
std::string Names(const char* between, const char* last) {
  std::vector<std::string> names;
  for (const Demo& demo : Demos()) names.push_back(demo.name);
  names.push_back(kMenuName);
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += i + 1 == names.size() ? last : between;
    joined += names[i];
  }
  return joined;
}

// The demos that take a picture, as "render NAME" ("render picture").
std::string PictureDemos() {
  std::string joined;
  for (const Demo& demo : Demos())
    if (demo.takesPicture) joined += (joined.empty() ? "render " : "、render ") + std::string(demo.name);
  return joined;
}

// The names of standard input as the picture, and of standard output as the output.
constexpr const char* kStandardInputNames[] = {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"};
constexpr const char* kStandardOutputNames[] = {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};

// The format --format names (any extension of a format written, as the
// formats table has them), or null; an output's extension is judged by it too.
const kit::picture::Format* FormatNamed(std::string_view name) {
  return kit::picture::WrittenFormatWithExtension(name);
}

// The formats written, each by its usual extension, joined by `between`
// (the last by `last`); only those that take a quality when `quality`.
std::string FormatNames(bool quality = false, const char* between = "、", const char* last = "、") {
  std::vector<std::string> names;
  for (const kit::picture::Format& format : kit::picture::Formats())
    if (format.writes() && (!quality || format.takesQuality)) names.push_back(format.extensions[0]);
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : i + 1 == names.size() ? last : between) + names[i];
  return joined;
}

// The default qualities, as "jpg 默认 75".
std::string DefaultQualities() {
  std::string joined;
  for (const kit::picture::Format& format : kit::picture::Formats())
    if (format.writes() && format.defaultQuality)
      joined += (joined.empty() ? "" : "，") + std::string(format.extensions[0]) + " 默认 " +
                std::to_string(format.defaultQuality);
  return joined;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

// The text after the last '.' of the file name, "" when it has none.
std::string_view ExtensionOf(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

CommandLine Wrong(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Wrong;
  line.error = std::move(why);
  return line;
}

}  // namespace

std::string UsageText() {
  std::string demos;  // "gradient|picture|3d"
  std::string lines;  // one line each, the names in a column
  for (const Demo& demo : Demos()) {
    if (!demos.empty()) demos += '|';
    demos += demo.name;
    lines += "  " + std::string(demo.name) + std::string(11 - std::string_view(demo.name).size(), ' ') + demo.usage + "\n";
  }
  return "用法：textfx\n"
         "      textfx render " + demos + " --text 文字 [--picture 图片] [--wrap]\n"
         "                    --output 文件 [--format 格式] [--quality 质量]\n"
         "      textfx render menu --output 文件 [--format 格式] [--quality 质量]\n"
         "\n"
         "不带参数时打开窗口并显示菜单，按 1、2、3 选择效果。\n"
         "\n"
         "render 不打开窗口，把效果直接画进图片文件，与窗口中的结果逐像素相同：\n" +
         lines +
         "  menu       菜单画面，640 × 480\n"
         "\n"
         "选项：\n"
         "  -h, --help            显示本帮助并退出\n"
         "  -V, --version         显示版本并退出\n"
         "  -t, --text 文字       要画的文字（UTF-8，最多 1023 个字符）；\n"
         "                        “-”表示从标准输入读取（去掉末尾的一个换行）\n"
         "  -p, --picture 图片    picture 所用的图片文件；“-”表示从标准输入读取\n"
         "  -w, --wrap            picture 中允许文字在字符之间换行\n"
         "  -o, --output 文件     结果图片；扩展名决定格式（.png、.jpg、.bmp 等）；\n"
         "                        “-”表示写到标准输出（须用 --format）\n"
         "  --format 格式         结果的格式，不论文件名：" + FormatNames() + "\n"
         "  --quality 质量        " + FormatNames(true, "、", " 和 ") + " 的质量，1 到 100（" + DefaultQualities() + "）\n"
         "\n"
         "退出状态：0 成功，1 无法完成（例如图片无法读取），2 命令行有误。\n";
}

std::string WrongCommandLineText(const CommandLine& line) {
  return "textfx: " + line.error + "\n用 textfx --help 查看用法\n";
}

CommandLine ParseCommandLine(int argc, char** argv) {
  bool help = false, version = false, wrap = false;
  std::optional<std::string> text, picture, output, format, quality;
  std::vector<std::string> words;

  struct Flag {
    std::string_view name;
    char letter;
    bool* value;
  };
  const Flag flags[] = {{"--help", 'h', &help}, {"--version", 'V', &version}, {"--wrap", 'w', &wrap}};
  struct ValueOption {
    std::string_view name;
    char letter;  // 0: no short form
    std::optional<std::string>* value;
  };
  const ValueOption valueOptions[] = {{"--text", 't', &text},     {"--picture", 'p', &picture},
                                      {"--output", 'o', &output}, {"--format", 0, &format},
                                      {"--quality", 0, &quality}};
  auto knownLongName = [&](std::string_view name) {
    for (const Flag& flag : flags)
      if (flag.name == name) return true;
    for (const ValueOption& option : valueOptions)
      if (option.name == name) return true;
    return false;
  };

  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      words.emplace_back(arg);  // "-" alone is a word too
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] != '-') {
      // A long option written with one dash, as some programs take them.
      const std::string_view word = arg.substr(1, arg.find('=') - 1);
      if (word.size() > 1 && knownLongName("--" + std::string(word)))
        return Wrong("未知的选项：" + Printable(arg) + "（长选项要写两个减号：--" + std::string(word) + "）");
      // Short options, several in one argument; one that takes a value comes last.
      for (std::size_t j = 1; j < arg.size(); ++j) {
        const char letter = arg[j];
        const std::string shown = std::string("-") + letter;
        bool found = false;
        for (const Flag& flag : flags)
          if (flag.letter == letter) *flag.value = found = true;
        if (found) continue;
        const ValueOption* option = nullptr;
        for (const ValueOption& candidate : valueOptions)
          if (candidate.letter && candidate.letter == letter) option = &candidate;
        if (!option) {
          const bool alone = arg.size() == 2;
          return Wrong("未知的选项：" + Printable(alone ? arg : std::string_view(shown)) +
                       (alone ? "" : "（在 " + Printable(arg) + " 里）"));
        }
        if (j + 1 < arg.size())
          return Wrong(shown + " 的值要写在下一个参数里（" + Printable(arg) + "）");
        if (i + 1 >= argc) return Wrong(shown + " 后面缺少它的值");
        *option->value = std::string(argv[++i]);
      }
      continue;
    }
    const std::string_view name = arg.substr(0, arg.find('='));
    const bool hasValue = name.size() < arg.size();
    const Flag* flag = nullptr;
    for (const Flag& candidate : flags)
      if (candidate.name == name) flag = &candidate;
    if (flag) {
      if (hasValue) return Wrong(std::string(name) + " 不带值（" + Printable(arg) + "）");
      *flag->value = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : valueOptions)
      if (candidate.name == name) option = &candidate;
    if (!option) return Wrong("未知的选项：" + Printable(name));
    if (hasValue) {
      *option->value = std::string(arg.substr(name.size() + 1));
    } else if (i + 1 < argc) {
      *option->value = std::string(argv[++i]);
    } else {
      return Wrong(std::string(name) + " 后面缺少它的值");
    }
  }

  CommandLine line;
  if (help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::Version;
    return line;
  }

  const bool anyRenderOption = text || picture || wrap || output || format || quality;
  if (words.empty()) {
    if (anyRenderOption) return Wrong("--text、--picture、--wrap、--output、--format 和 --quality 只用于 render");
    return line;  // the window
  }
  if (words[0] != "render") return Wrong("多余的参数：" + Printable(words[0]));
  if (words.size() < 2) return Wrong("render 后面要写效果：" + Names("、", " 或 "));
  if (words.size() > 2) return Wrong("多余的参数：" + Printable(words[2]));
  const std::string& effect = words[1];
  line.demo = DemoNamed(effect);
  if (!line.demo && effect != kMenuName)
    return Wrong("未知的效果：" + Printable(effect) + "（可用 " + Names("、", "、") + "）");
  if (!output) return Wrong("缺少 --output");
  if (output->empty()) return Wrong("--output 的文件名是空的");
  if (picture && picture->empty()) return Wrong("--picture 的文件名是空的");
  line.output = *output;
  if (!line.demo) {
    if (text || picture || wrap) return Wrong("render menu 只接受 --output、--format 和 --quality");
  } else {
    if (!text) return Wrong("缺少 --text");
    if (line.demo->takesPicture && !picture) return Wrong("render " + effect + " 缺少 --picture");
    if (!line.demo->takesPicture && (picture || wrap)) return Wrong("--picture 和 --wrap 只用于 " + PictureDemos());
  }
  for (const char* name : kStandardInputNames) line.pictureFromInput |= picture && *picture == name;
  if (line.pictureFromInput && *text == "-")
    return Wrong("--text - 和 --picture " + Printable(*picture) + " 不能都从标准输入读取");

  for (const char* name : kStandardOutputNames) line.outputToStandardOutput |= line.output == name;
  if (format) {
    line.format = AsciiLower(*format);
    if (!FormatNamed(*line.format)) return Wrong("未知的格式：" + Printable(*format) + "（可用 " + FormatNames() + "）");
  } else if (line.outputToStandardOutput) {
    return Wrong("--output " + Printable(line.output) + " 要用 --format 指明格式（" + FormatNames() + "）");
  }
  if (quality) {
    const bool digits = !quality->empty() && quality->size() <= 3 &&
                        quality->find_first_not_of("0123456789") == std::string::npos;
    line.quality = digits ? std::stoi(*quality) : 0;
    if (line.quality < 1 || line.quality > 100)
      return Wrong("--quality 要 1 到 100 的整数（" + Printable(*quality) + "）");
    const kit::picture::Format* chosen = FormatNamed(line.format ? *line.format : AsciiLower(ExtensionOf(line.output)));
    if (!chosen || !chosen->takesQuality)
      return Wrong("--quality 只用于 " + FormatNames(true, "、", " 和 ") + " 格式（输出为 " +
                   Printable(line.format ? *format : line.output) + "）");
  }
  line.text = std::move(text);
  line.picture = std::move(picture);
  line.wrap = wrap;
  line.action = CommandLine::Action::Render;
  return line;
}
