// SPDX-License-Identifier: MIT
// Writes the cell of a text as the picture text draws it (default style,
// white ink on black, TextWidth x TextHeight) to a PNG, so that the whole-job
// peers tile exactly the pixels textfx tiles.
//   ink_cell TEXT OUT.png
#include "kit/kit.h"

#include <glib.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEXT OUT.png\n", argv[0]);
    return 2;
  }
  gunichar2* text = g_utf8_to_utf16(argv[1], -1, nullptr, nullptr, nullptr);
  if (!text) {
    std::fprintf(stderr, "%s: the text is not UTF-8\n", argv[0]);
    return 2;
  }
  const std::u16string units(reinterpret_cast<const char16_t*>(text));
  g_free(text);
  IMAGE probe;
  kit::SelectTarget(&probe);
  IMAGE cell(kit::TextWidth(units.c_str()), kit::TextHeight(units.c_str()));
  kit::SelectTarget(&cell);
  kit::DrawText(units.c_str());
  kit::SelectTarget(nullptr);
  gunichar2* path = g_utf8_to_utf16(argv[2], -1, nullptr, nullptr, nullptr);
  const kit::ErrorOr<void> saved = kit::SavePicture(reinterpret_cast<const char16_t*>(path), &cell);
  g_free(path);
  if (!saved) {
    std::fprintf(stderr, "%s: %s\n", argv[0], saved.error().detail.c_str());
    return 1;
  }
  std::printf("%d %d\n", cell.width(), cell.height());
  return 0;
}
