// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

#include <string_view>
#include <utility>
#include <vector>

#include "demos/demos.h"
#include "kit/picture/formats.h"
#include "shell/failure_text.h"
#include "shell/words.h"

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
    // `last` stands only before the final name: demos A and B give A, `between`, B, `last`, menu.
    // Since menu is pushed after the loop, the list is never empty and menu closes it.
    if (i > 0) joined += i + 1 == names.size() ? last : between;
    joined += names[i];
  }
  return joined;
}

// The demos that take a picture, as "render NAME" ("render picture").
std::string PictureDemos() {
  std::string joined;
  for (const Demo& demo : Demos())
    if (demo.takesPicture) joined += (joined.empty() ? "render " : kListMark + std::string("render ")) + std::string(demo.name);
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
std::string FormatNames(bool quality = false, const char* between = kListMark, const char* last = kListMark) {
  std::vector<std::string> names;
  for (const kit::picture::Format& format : kit::picture::Formats())
    if (format.writes() && (!quality || format.takesQuality)) names.push_back(format.extensions[0]);
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : i + 1 == names.size() ? last : between) + names[i];
  return joined;
}

// The formats that take a quality, with their default where they have one.
std::vector<std::pair<std::string, int>> DefaultQualities() {
  std::vector<std::pair<std::string, int>> defaults;
  for (const kit::picture::Format& format : kit::picture::Formats())
    if (format.writes() && format.defaultQuality) defaults.emplace_back(format.extensions[0], format.defaultQuality);
  return defaults;
}

// Only A to Z change, byte by byte and whatever the locale, so the bytes of UTF-8 characters pass
// through as they are.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

// The text after the last '.' of the file name, "" when it has none.
std::string_view ExtensionOf(std::string_view path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  // Cutting the folders off first matters for a path such as out.d/picture, whose dot belongs to a
  // folder: the extension is then empty. The view points into `path`, which has to outlive it.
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
  return UsageWords(FormatNames(), FormatNames(true, kListMark, kLastAndMark), DefaultQualities());
}

std::string WrongCommandLineText(const CommandLine& line) { return WrongCommandLineWords(line.error); }

CommandLine ParseCommandLine(int argc, char** argv) {
  bool help = false, version = false, wrap = false;
  // An optional tells an option that is absent from one given an empty value: --text= leaves
  // `text` set to an empty string, which still counts as given in the checks below.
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
    // The value of an option never reaches this test, because the code that reads it advances `i`
    // past it: in `-o -` the dash is the output, and in `-t -w` the text is -w. An empty argument
    // counts as a word.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      words.emplace_back(arg);  // "-" alone is a word too
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The one-dash spelling is looked for before the letters are split, or -help would set -h and
    // then complain about e. For -text=abc the = is at 5, so the word is the 4 characters `text`;
    // without a = the count is huge and substr stops at the end.
    if (arg[1] != '-') {
      // A long option written with one dash, as some programs take them.
      const std::string_view word = arg.substr(1, arg.find('=') - 1);
      if (word.size() > 1 && knownLongName("--" + std::string(word)))
        return Wrong(MistakeText(Mistake::LongOptionOneDash, {Printable(arg), word}));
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
          if (alone) return Wrong(MistakeText(Mistake::UnknownOption, {Printable(arg)}));
          // The letter is one byte, perhaps only part of a UTF-8 character, hence Printable on it
          // too: -wé names -\xC3 inside -wé.
          return Wrong(MistakeText(Mistake::UnknownOptionIn, {Printable(shown), Printable(arg)}));
        }
        // A value glued to its letter is refused, not split off: -tabc is a mistake, while -wt abc
        // sets wrap and the text abc. As the letter is then the last one, the inner loop ends once
        // the value is taken and the outer loop goes on behind it.
        if (j + 1 < arg.size())
          return Wrong(MistakeText(Mistake::ValueInNextArgument, {shown, Printable(arg)}));
        if (i + 1 >= argc) return Wrong(MistakeText(Mistake::ValueMissing, {shown}));
        *option->value = std::string(argv[++i]);
      }
      continue;
    }
    // The name ends at the first =, so --text=a=b gives the value a=b. --text= has a value too, an
    // empty one, and does not take the next argument.
    const std::string_view name = arg.substr(0, arg.find('='));
    const bool hasValue = name.size() < arg.size();
    const Flag* flag = nullptr;
    for (const Flag& candidate : flags)
      if (candidate.name == name) flag = &candidate;
    if (flag) {
      if (hasValue) return Wrong(MistakeText(Mistake::FlagWithValue, {name, Printable(arg)}));
      *flag->value = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : valueOptions)
      if (candidate.name == name) option = &candidate;
    if (!option) return Wrong(MistakeText(Mistake::UnknownOption, {Printable(name)}));
    if (hasValue) {
      *option->value = std::string(arg.substr(name.size() + 1));
    } else if (i + 1 < argc) {
      *option->value = std::string(argv[++i]);
    } else {
      return Wrong(MistakeText(Mistake::ValueMissing, {name}));
    }
  }

  CommandLine line;
  // Help wins over version, and both win over missing or surplus words and options, but a mistake
  // found in the loop above has already returned: --help --bogus is wrong, render --help is help.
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
    if (anyRenderOption) return Wrong(MistakeText(Mistake::RenderOptionsOnly));
    return line;  // the window
  }
  if (words[0] != "render") return Wrong(MistakeText(Mistake::ExtraArgument, {Printable(words[0])}));
  if (words.size() < 2) return Wrong(MistakeText(Mistake::EffectMissing, {Names(kListMark, kLastChoiceMark)}));
  if (words.size() > 2) return Wrong(MistakeText(Mistake::ExtraArgument, {Printable(words[2])}));
  const std::string& effect = words[1];
  // A null demo means either menu or an unknown name; the check below lets only menu through, so
  // from there on null stands for the menu alone.
  line.demo = DemoNamed(effect);
  if (!line.demo && effect != kMenuName)
    return Wrong(MistakeText(Mistake::UnknownEffect, {Printable(effect), Names(kListMark, kListMark)}));
  if (!output) return Wrong(MistakeText(Mistake::OutputMissing));
  if (output->empty()) return Wrong(MistakeText(Mistake::OutputEmpty));
  if (picture && picture->empty()) return Wrong(MistakeText(Mistake::PictureEmpty));
  line.output = *output;
  if (!line.demo) {
    if (text || picture || wrap) return Wrong(MistakeText(Mistake::MenuOptionsOnly));
  } else {
    if (!text) return Wrong(MistakeText(Mistake::TextMissing));
    if (line.demo->takesPicture && !picture) return Wrong(MistakeText(Mistake::PictureMissing, {effect}));
    if (!line.demo->takesPicture && (picture || wrap))
      return Wrong(MistakeText(Mistake::PictureOptionsOnly, {PictureDemos()}));
  }
  // The spellings are compared exactly, so ./- still names an ordinary file.
  for (const char* name : kStandardInputNames) line.pictureFromInput |= picture && *picture == name;
  // `text` is always set here: pictureFromInput needs a picture, menu refuses one above, and a
  // demo without a text has already returned. Standard input can be read to its end only once, so
  // it cannot serve both.
  if (line.pictureFromInput && *text == "-")
    return Wrong(MistakeText(Mistake::BothFromInput, {Printable(*picture)}));

  for (const char* name : kStandardOutputNames) line.outputToStandardOutput |= line.output == name;
  if (format) {
    line.format = AsciiLower(*format);
    if (!FormatNamed(*line.format))
      return Wrong(MistakeText(Mistake::UnknownFormat, {Printable(*format), FormatNames()}));
  } else if (line.outputToStandardOutput) {
    // No name in kStandardOutputNames has an extension, so nothing else could choose the format.
    return Wrong(MistakeText(Mistake::FormatNeeded, {Printable(line.output), FormatNames()}));
  }
  if (quality) {
    // At most three digits keep std::stoi from overflowing or throwing; a sign, a space or an
    // empty value turns into 0 and fails the range check with the same message as 101. Leading
    // zeros are accepted: 007 is 7.
    const bool digits = !quality->empty() && quality->size() <= 3 &&
                        quality->find_first_not_of("0123456789") == std::string::npos;
    line.quality = digits ? std::stoi(*quality) : 0;
    if (line.quality < 1 || line.quality > 100)
      return Wrong(MistakeText(Mistake::QualityOutOfRange, {Printable(*quality)}));
    // --format decides over the output's name: with --format png, a quality for a.jpg is refused.
    // Without --format, photo.JPG is looked up as jpg. An unknown extension is refused here only
    // because a quality came with it; without one it goes unjudged in this function.
    const kit::picture::Format* chosen = FormatNamed(line.format ? *line.format : AsciiLower(ExtensionOf(line.output)));
    if (!chosen || !chosen->takesQuality)
      return Wrong(MistakeText(Mistake::QualityNotTaken, {FormatNames(true, kListMark, kLastAndMark),
                                                          Printable(line.format ? *format : line.output)}));
  }
  line.text = std::move(text);
  line.picture = std::move(picture);
  line.wrap = wrap;
  // Set last: a line whose action is Render has passed every check above.
  line.action = CommandLine::Action::Render;
  return line;
}
