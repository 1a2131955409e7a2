#include "shell/command_line.h"

#include <glib.h>

#include <vector>

namespace {

const char kUsage[] =
    "用法：textfx\n"
    "      textfx render gradient|picture|3d --text 文字 [--picture 图片] [--wrap] --output 文件\n"
    "      textfx render menu --output 文件\n"
    "\n"
    "不带参数时打开窗口并显示菜单，按 1、2、3 选择效果。\n"
    "\n"
    "render 不打开窗口，把效果直接画进图片文件，与窗口中的结果逐像素相同：\n"
    "  gradient   渐变色文字，640 × 480\n"
    "  picture    用图片的颜色显示的文字，图片原来的尺寸（需要 --picture）\n"
    "  3d         3D 文字，640 × 480\n"
    "  menu       菜单画面，640 × 480\n"
    "\n"
    "选项：\n"
    "  -h, --help         显示本帮助并退出\n"
    "  --version          显示版本并退出\n"
    "  --text 文字        要画的文字（UTF-8，最多 1023 个 UTF-16 单元）；\n"
    "                     “-”表示从标准输入读取（去掉末尾的一个换行）\n"
    "  --picture 图片     picture 所用的图片文件\n"
    "  --wrap             picture 中允许文字在字符之间换行\n"
    "  --output 文件      结果图片；扩展名决定格式（.png、.jpg、.bmp 等）\n"
    "\n"
    "退出状态：0 成功，1 无法完成（例如图片无法读取），2 命令行有误。\n";

// GLib hands over what it allocates; these take it back.
std::optional<std::string> Take(gchar* value) {
  if (!value) return std::nullopt;
  std::string text(value);
  g_free(value);
  return text;
}

CommandLine Refuse(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  line.error = std::move(why);
  return line;
}

}  // namespace

const char* UsageText() { return kUsage; }

CommandLine ParseCommandLine(int argc, char** argv) {
  gboolean help = FALSE, version = FALSE, wrap = FALSE;
  gchar* text = nullptr;
  gchar* picture = nullptr;
  gchar* output = nullptr;
  // FILENAME, not STRING: the bytes as given, so that a text that is not
  // UTF-8 can be refused rather than converted from the locale.
  const GOptionEntry entries[] = {
      {"help", 'h', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &help, nullptr, nullptr},
      {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &version, nullptr, nullptr},
      {"text", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME, &text, nullptr, nullptr},
      {"picture", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME, &picture, nullptr, nullptr},
      {"wrap", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &wrap, nullptr, nullptr},
      {"output", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME, &output, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_help_enabled(context, FALSE);  // the help is ours, in the program's language
  g_option_context_add_main_entries(context, entries, nullptr);

  // The parser reorders and shortens the vector it is given; work on a copy.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  int count = argc;
  char** vector = args.data();
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context, &count, &vector, &error);
  g_option_context_free(context);

  CommandLine line;
  line.text = Take(text);
  line.picture = Take(picture);
  auto out = Take(output);
  line.wrap = wrap;
  if (!parsed) {
    std::string why = error && error->message ? error->message : "无法识别的命令行";
    if (error) g_error_free(error);
    return Refuse(why);
  }
  if (help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::Version;
    return line;
  }

  std::vector<std::string> words(vector + 1, vector + count);
  const bool anyRenderOption = line.text || line.picture || line.wrap || out;
  if (words.empty()) {
    if (anyRenderOption) return Refuse("--text、--picture、--wrap 和 --output 只用于 render");
    return line;  // the window
  }
  if (words[0] != "render") return Refuse("多余的参数：" + words[0]);
  if (words.size() < 2) return Refuse("render 后面要写效果：gradient、picture、3d 或 menu");
  if (words.size() > 2) return Refuse("多余的参数：" + words[2]);
  line.effect = words[1];
  if (line.effect != "gradient" && line.effect != "picture" && line.effect != "3d" && line.effect != "menu")
    return Refuse("未知的效果：" + line.effect + "（可用 gradient、picture、3d、menu）");
  if (!out) return Refuse("缺少 --output");
  line.output = *out;
  if (line.effect == "menu") {
    if (line.text || line.picture || line.wrap) return Refuse("render menu 只接受 --output");
  } else {
    if (!line.text) return Refuse("缺少 --text");
    if (line.effect == "picture" && !line.picture) return Refuse("render picture 缺少 --picture");
    if (line.effect != "picture" && (line.picture || line.wrap))
      return Refuse("--picture 和 --wrap 只用于 render picture");
  }
  line.action = CommandLine::Action::Render;
  return line;
}
