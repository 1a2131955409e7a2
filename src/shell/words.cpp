// SPDX-License-Identifier: MIT
// The program's sentences, in Chinese.
#include "shell/words.h"

#include <string_view>
#include <utility>

#include "demos/demos.h"

namespace {

// `text` with {1}, {2}, ... replaced by the fills, in order.
std::string Filled(std::string_view text, std::initializer_list<std::string_view> fills) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The index is the digit less one, so "{1}" gives 0, while "{0}" wraps to a huge number and
    // matches no fill. 9 stands for "no placeholder here", which limits a call to nine fills.
    // Comparing single bytes works on UTF-8, because no byte of a multi-byte character equals a
    // brace.
    const std::size_t n = i + 2 < text.size() && text[i] == '{' && text[i + 2] == '}' ? std::size_t(text[i + 1] - '1') : 9;
    if (n < fills.size()) {
      out += fills.begin()[n];
      // Together with the loop's own step this passes the three bytes of "{1}". The fill goes
      // straight to the output and is not scanned again, so braces in a user's argument stay as
      // typed.
      i += 2;
    } else {
      // A placeholder without a fill is copied as it stands.
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string MistakeText(Mistake mistake, std::initializer_list<std::string_view> fills) {
  // Rows are found by their enumerator, so their order is free. With the fills "-text" and "text",
  // the first row reads "未知的选项：-text（长选项要写两个减号：--text）".
  static constexpr std::pair<Mistake, const char*> kSentences[] = {
      {Mistake::LongOptionOneDash, "未知的选项：{1}（长选项要写两个减号：--{2}）"},
      {Mistake::UnknownOption, "未知的选项：{1}"},
      {Mistake::UnknownOptionIn, "未知的选项：{1}（在 {2} 里）"},
      {Mistake::ValueInNextArgument, "{1} 的值要写在下一个参数里（{2}）"},
      {Mistake::ValueMissing, "{1} 后面缺少它的值"},
      {Mistake::FlagWithValue, "{1} 不带值（{2}）"},
      {Mistake::RenderOptionsOnly, "--text、--picture、--wrap、--output、--format 和 --quality 只用于 render"},
      {Mistake::ExtraArgument, "多余的参数：{1}"},
      {Mistake::EffectMissing, "render 后面要写效果：{1}"},
      {Mistake::UnknownEffect, "未知的效果：{1}（可用 {2}）"},
      {Mistake::OutputMissing, "缺少 --output"},
      {Mistake::OutputEmpty, "--output 的文件名是空的"},
      {Mistake::PictureEmpty, "--picture 的文件名是空的"},
      {Mistake::MenuOptionsOnly, "render menu 只接受 --output、--format 和 --quality"},
      {Mistake::TextMissing, "缺少 --text"},
      {Mistake::PictureMissing, "render {1} 缺少 --picture"},
      {Mistake::PictureOptionsOnly, "--picture 和 --wrap 只用于 {1}"},
      {Mistake::BothFromInput, "--text - 和 --picture {1} 不能都从标准输入读取"},
      {Mistake::UnknownFormat, "未知的格式：{1}（可用 {2}）"},
      {Mistake::FormatNeeded, "--output {1} 要用 --format 指明格式（{2}）"},
      {Mistake::QualityOutOfRange, "--quality 要 1 到 100 的整数（{1}）"},
      {Mistake::QualityNotTaken, "--quality 只用于 {1} 格式（输出为 {2}）"},
  };
  for (const auto& [which, sentence] : kSentences)
    if (which == mistake) return Filled(sentence, fills);
  // Reached when a mistake has no row above: a new enumerator needs its sentence here, or the user
  // gets an empty reason.
  return {};
}

std::string WrongCommandLineWords(const std::string& why) { return "textfx: " + why + "\n用 textfx --help 查看用法\n"; }

std::string UsageWords(const std::string& formats, const std::string& qualityFormats,
                       const std::vector<std::pair<std::string, int>>& defaultQualities) {
  std::string defaults;  // "jpg 默认 75"
  // The mark goes before every entry but the first: (jpg, 75) and (webp, 80) give "jpg 默认 75，webp
  // 默认 80".
  for (const auto& [format, quality] : defaultQualities)
    defaults += (defaults.empty() ? "" : "，") + format + " 默认 " + std::to_string(quality);
  std::string demos;  // "gradient|picture|3d"
  std::string lines;  // one line each, the names in a column
  for (const Demo& demo : Demos()) {
    if (!demos.empty()) demos += '|';
    demos += demo.name;
    // Pads the name to 11 columns, so "gradient" gets 3 spaces and lines up with the menu row
    // written out below. A name longer than 11 would wrap the unsigned count and make the string
    // constructor throw.
    lines += "  " + std::string(demo.name) + std::string(11 - std::string_view(demo.name).size(), ' ') + demo.usage + "\n";
  }
  // The effects come from Demos(), but the keys 1、2、3, the window's size and the limit of 1023
  // (kTextCapacity less its NUL) are plain text here and have to be changed by hand along with the
  // code.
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
         "  --format 格式         结果的格式，不论文件名：" + formats + "\n"
         "  --quality 质量        " + qualityFormats + " 的质量，1 到 100（" + defaults + "）\n"
         "\n"
         "退出状态：0 成功，1 无法完成（例如图片无法读取），2 命令行有误；\n"
         "读取标准输出的程序提前退出时（例如 | head），像 cat 一样由 SIGPIPE 结束，不输出消息。\n";
}

// The first literal is made a std::string because two char pointers cannot be added; `reason` must
// not be null.
std::string OutputUnwritableLine(const char* reason) { return std::string("textfx: 无法写到标准输出（") + reason + "）\n"; }

std::string WorkWords(Work work) {
  switch (work) {
    case Work::Loading:
      return "载入图片";
    case Work::Drawing:
      return "绘制";
    case Work::Saving:
      return "保存";
    // Leaves the switch for the return below, which also serves a value outside the enum. Without
    // a default label, compilers can warn when a new kind of work has no case.
    case Work::WholeJob:
      break;
  }
  return "载入图片、绘制并保存";
}

// No newline at the end: ProgressLine puts its figure right after the ellipsis, and a caller that
// wants a finished line adds the newline itself.
std::string ProgressWords(const std::string& step) { return "textfx: " + step + "…"; }

kit::DialogWords DisplayWords() {
  kit::DialogWords words;
  words.ok = u"确定";
  words.cancel = u"取消";
  words.openTitle = u"打开";
  words.saveTitle = u"另存为";
  words.replaceTitle = u"确认另存为";
  // The {1} stays in the text returned from here; Filled is not applied to these UTF-16 words.
  words.notFound = u"找不到文件“{1}”。\n请检查文件名是否正确。";
  words.unreadableName = u"文件名“{1}”含有无法识别的字符。\n请选择其他文件或改用其他文件名。";
  words.unreadableNameTitle = u"文件名";
  return words;
}
