// SPDX-License-Identifier: MIT
#include "kit/display/headless/script.h"

#include <charconv>
#include <sstream>

#include "kit/utf.h"

namespace kit::headless {
namespace {

// A whole line's number: decimal, 0x hexadecimal or 0 octal, nothing else
// around it.
std::optional<int> ReadNumber(const std::string& text) {
  int base = 10;
  std::size_t start = 0;
  // "0x10" gives 16 and "010" gives 8. A lone "0" stays decimal, and a bare "0x" falls to the
  // octal branch, where the x is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    start = 1;
  }
  int value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, failure] = std::from_chars(first, last, value, base);
  // Trailing characters, even a space, and values beyond int are refused; a leading minus is
  // accepted in decimal.
  if (failure != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

// Hexadecimal UTF-16 units separated by spaces.
std::optional<std::u16string> ReadUnits(const std::string& text) {
  std::u16string value;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    unsigned unit = 0;
    const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), unit, 16);
    // "10000" is too large for one unit, and "0x41" fails because parsing stops at the x.
    if (failure != std::errc() || end != word.data() + word.size() || unit > 0xFFFF) return std::nullopt;
    value += char16_t(unit);
  }
  // No words at all give an empty string, not nullopt, so a bare text16 line queues an empty text.
  return value;
}

}  // namespace

// Entries are appended to the deques, while a later frame, menu or log line replaces the earlier
// path. What was read before a bad line stays in `script`.
bool ParseScript(const std::string& text, Script* script, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    // Only the first space separates, so further spaces belong to the text. A line without a space
    // has an empty rest.
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    // A malformed number or unit list leaves nullopt, which matches no branch below and so ends in
    // the error.
    const auto number = verb == "key" ? ReadNumber(rest) : std::nullopt;
    const auto units = verb == "text16" ? ReadUnits(rest) : std::nullopt;
    if (number) {
      script->keys.push_back(*number);
    } else if (verb == "text") {
      script->texts.push_back(ToUtf16(rest));
    } else if (units) {
      script->texts.push_back(*units);
    } else if (verb == "answer" && (rest == "ok" || rest == "cancel")) {
      script->answers.push_back(rest == "ok");
    } else if (verb == "file") {
      script->files.push_back(rest == "cancel" ? std::nullopt : std::optional<std::string>(rest));
    } else if (verb == "frame") {
      script->framePath = rest;
    } else if (verb == "menu") {
      script->menuPath = rest;
    } else if (verb == "log") {
      script->logPath = rest;
    } else {
      if (error) *error = "line " + std::to_string(lineNumber) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace kit::headless
