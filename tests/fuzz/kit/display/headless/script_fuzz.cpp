// SPDX-License-Identifier: MIT
// Fuzzing the headless script parser: any text parses or is refused, and what parses reads back the same when written out again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/display/headless/script.h"

namespace {

std::string Hex(char16_t unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%x", unsigned(unit));
  return buffer;
}

// The script's lines for `script`, in an order the parser keeps apart
// (each queue in its own order).
std::string Written(const kit::headless::Script& script) {
  std::string text;
  for (int key : script.keys) text += "key " + std::to_string(key) + "\n";
  for (const std::u16string& t : script.texts) {
    text += "text16";
    for (char16_t unit : t) text += " " + Hex(unit);
    text += "\n";
  }
  for (bool ok : script.answers) text += ok ? "answer ok\n" : "answer cancel\n";
  for (const auto& file : script.files) text += "file " + (file ? *file : std::string("cancel")) + "\n";
  if (!script.framePath.empty()) text += "frame " + script.framePath + "\n";
  if (!script.menuPath.empty()) text += "menu " + script.menuPath + "\n";
  if (!script.logPath.empty()) text += "log " + script.logPath + "\n";
  return text;
}

bool Same(const kit::headless::Script& a, const kit::headless::Script& b) {
  return a.keys == b.keys && a.texts == b.texts && a.answers == b.answers && a.files == b.files &&
         a.framePath == b.framePath && a.menuPath == b.menuPath && a.logPath == b.logPath;
}

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "script parser: %s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kit::headless::Script script;
  std::string error;
  if (!kit::headless::ParseScript(text, &script, &error)) {
    if (error.empty()) Fault("a refusal without a reason", text);
    return 0;
  }
  // A path or a text line that kept a line's end would not read back.
  const std::string again = Written(script);
  kit::headless::Script reread;
  if (!kit::headless::ParseScript(again, &reread, &error)) Fault("its own script is refused", again + error);
  if (!Same(script, reread)) Fault("its own script reads back differently", again);
  return 0;
}
