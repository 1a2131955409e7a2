// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

#include <string_view>
#include <vector>

#include "demos/demos.h"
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
         "      textfx render " + demos + " --text 文字 [--picture 图片] [--wrap] --output 文件\n"
         "      textfx render menu --output 文件\n"
         "\n"
         "不带参数时打开窗口并显示菜单，按 1、2、3 选择效果。\n"
         "\n"
         "render 不打开窗口，把效果直接画进图片文件，与窗口中的结果逐像素相同：\n" +
         lines +
         "  menu       菜单画面，640 × 480\n"
         "\n"
         "选项：\n"
         "  -h, --help         显示本帮助并退出\n"
         "  --version          显示版本并退出\n"
         "  --text 文字        要画的文字（UTF-8，最多 1023 个字符）；\n"
         "                     “-”表示从标准输入读取（去掉末尾的一个换行）\n"
         "  --picture 图片     picture 所用的图片文件\n"
         "  --wrap             picture 中允许文字在字符之间换行\n"
         "  --output 文件      结果图片；扩展名决定格式（.png、.jpg、.bmp 等）\n"
         "\n"
         "退出状态：0 成功，1 无法完成（例如图片无法读取），2 命令行有误。\n";
}

std::string WrongCommandLineText(const CommandLine& line) {
  return "textfx: " + line.error + "\n用 textfx --help 查看用法\n";
}

CommandLine ParseCommandLine(int argc, char** argv) {
  bool help = false, version = false, wrap = false;
  std::optional<std::string> text, picture, output;
  std::vector<std::string> words;

  struct ValueOption {
    std::string_view name;
    std::optional<std::string>* value;
  };
  const ValueOption valueOptions[] = {{"--text", &text}, {"--picture", &picture}, {"--output", &output}};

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
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg == "--wrap") {
      wrap = true;
      continue;
    }
    if (arg.starts_with("--wrap=")) return Wrong("--wrap 不带值（" + Printable(arg) + "）");
    const std::string_view name = arg.substr(0, arg.find('='));
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : valueOptions)
      if (candidate.name == name) option = &candidate;
    if (!option) return Wrong("未知的选项：" + Printable(name));
    if (name.size() < arg.size()) {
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

  const bool anyRenderOption = text || picture || wrap || output;
  if (words.empty()) {
    if (anyRenderOption) return Wrong("--text、--picture、--wrap 和 --output 只用于 render");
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
  line.output = *output;
  if (!line.demo) {
    if (text || picture || wrap) return Wrong("render menu 只接受 --output");
  } else {
    if (!text) return Wrong("缺少 --text");
    if (line.demo->takesPicture && !picture) return Wrong("render " + effect + " 缺少 --picture");
    if (!line.demo->takesPicture && (picture || wrap)) return Wrong("--picture 和 --wrap 只用于 " + PictureDemos());
  }
  line.text = std::move(text);
  line.picture = std::move(picture);
  line.wrap = wrap;
  line.action = CommandLine::Action::Render;
  return line;
}
