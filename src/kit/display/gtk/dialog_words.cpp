// SPDX-License-Identifier: MIT
// The words of the dialogs, as the program gave them when the window opened.
#include <string>

#include "kit/display/gtk/dialogs.h"
#include "kit/utf.h"

namespace kit::gtk {
namespace {

// Written once, before the GTK thread starts; read only on it.
DialogWords g_words;

}  // namespace

void SetDialogWords(const DialogWords& words) { g_words = words; }

const DialogWords& Words() { return g_words; }

std::string Word(const std::u16string& given, const char* gtkEnglish) {
  return given.empty() ? g_dgettext("gtk30", gtkEnglish) : ToUtf8(given);
}

std::string WithName(const std::u16string& text, const std::string& name) {
  std::string out = ToUtf8(text);
  const std::size_t at = out.find("{1}");
  if (at != std::string::npos) out.replace(at, 3, name);
  return out;
}

}  // namespace kit::gtk
