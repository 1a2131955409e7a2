#include "kit/display/headless/script.h"

#include <sstream>

#include "kit/utf.h"

namespace kit::headless {

bool ParseScript(const std::string& text, Script* script, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "key") {
      script->keys.push_back(std::stoi(rest, nullptr, 0));
    } else if (verb == "text") {
      script->texts.push_back(ToUtf16(rest));
    } else if (verb == "text16") {
      std::istringstream units(rest);
      std::u16string value;
      unsigned unit;
      while (units >> std::hex >> unit) value += char16_t(unit);
      script->texts.push_back(value);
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
      if (error) *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace kit::headless
