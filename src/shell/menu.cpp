// SPDX-License-Identifier: MIT
#include "shell/menu.h"

#include <string>

#include "demos/demos.h"
#include "kit/kit.h"
#include "shell/words.h"

namespace {

// "按1测试渐变色文字，按2…": each demo's key and entry, in the table's order.
std::u16string MenuLine() {
  std::u16string line;
  for (const Demo& demo : Demos()) {
    if (!line.empty()) line += u"，";
    line += u"按";
    line += char16_t(demo.key);
    line += demo.menuEntry;
  }
  return line;
}

}  // namespace

void DrawMenu() {
  kit::MoveTo(0, 0);
  kit::DrawText(MenuLine().c_str());
  kit::MoveTo(0, 20);
  kit::DrawText(kCreditLine);
}
