// SPDX-License-Identifier: MIT
// Fuzzing the command line: any arguments give one sound answer, and a text that is UTF-8 reads into UTF-16 and back unchanged.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demos/demos.h"
#include "kit/utf.h"
#include "shell/command_line.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "command line: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The text as the program reads it: UTF-8 in, UTF-16 out, at most 1023 units
// kept. Valid UTF-8 must come back byte for byte, and never as a lone
// surrogate.
void CheckText(const std::string& bytes) {
  const std::u16string units = kit::ToUtf16(bytes);
  if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return;
  if (kit::ToUtf8(units) != bytes) Fault("valid UTF-8 does not read back", bytes);
  for (std::size_t i = 0; i < units.size();) {
    const char32_t c = kit::NextCodePoint(units, i);
    if (kit::IsSurrogate(c)) Fault("valid UTF-8 gave a lone surrogate", bytes);
  }
  const glong expected = g_utf8_strlen(bytes.data(), gssize(bytes.size()));
  glong codePoints = 0;
  for (std::size_t i = 0; i < units.size(); ++codePoints) kit::NextCodePoint(units, i);
  if (codePoints != expected) Fault("the text's characters are not all there", bytes);
}

}  // namespace

// The arguments, NUL-separated, after the program's name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"textfx"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  if (size > 0) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The parser must not write into the caller's arguments.
  const std::vector<std::string> before = words;

  const CommandLine line = ParseCommandLine(int(words.size()), argv.data());
  if (words != before) Fault("the arguments were changed", "");
  switch (line.action) {
    case CommandLine::Action::Wrong:
      if (line.error.empty()) Fault("a wrong command line without a reason", "");
      // One line on a terminal: the words given come escaped, so nothing in
      // it moves the cursor or breaks the line, and it is UTF-8 throughout.
      for (const unsigned char c : line.error)
        if (c < 0x20 || c == 0x7F) Fault("a control character in the reason", line.error);
      if (!g_utf8_validate(line.error.data(), gssize(line.error.size()), nullptr))
        Fault("a reason that is not UTF-8", line.error);
      break;
    case CommandLine::Action::Render:
      if (line.demo && DemoNamed(line.demo->name) != line.demo) Fault("a demo that is not in the table", "");
      if (line.demo && line.demo->takesPicture && !line.picture) Fault("a picture render without a picture", "");
      if (line.demo && !line.text) Fault("a render without a text", line.demo->name);
      if (!line.demo && (line.text || line.picture || line.wrap)) Fault("options taken for the menu", "");
      if (line.text && *line.text != "-") CheckText(*line.text);
      if (line.quality < 0 || line.quality > 100) Fault("a quality out of its range", std::to_string(line.quality));
      if (line.outputToStandardOutput && !line.format) Fault("standard output without a format", line.output);
      if (line.pictureFromInput && line.text && *line.text == "-") Fault("standard input read twice", "");
      break;
    case CommandLine::Action::Window:
      if (line.text || line.picture || line.wrap) Fault("render options taken as the window", "");
      break;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
      break;
  }
  return 0;
}
