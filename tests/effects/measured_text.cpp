// SPDX-License-Identifier: MIT
#include "effects/measured_text.h"

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The characters of the current style that draw ink, by measured width.
using WidthTable = std::map<int, std::u16string>;

// Builds a table once for each distinct style and keeps it for the rest of the run, since filling
// one measures thousands of characters. The returned reference outlives later insertions, because
// std::map does not move its elements.
const WidthTable& InkedByWidth() {
  static std::map<std::string, WidthTable> tables;
  LOGFONTW style;
  kit::GetTextStyle(&style);
  WidthTable& table = tables[std::string(reinterpret_cast<const char*>(&style), sizeof style)];
  if (!table.empty()) return table;
  for (char32_t c = 0x21; c < 0x3000; ++c) {
    if (c >= 0x7F && c < 0xA0) continue;  // controls
    const std::u16string one(1, char16_t(c));
    const int w = kit::TextWidth(one.c_str());
    if (w <= 0 || table[w].size() >= 64) continue;
    const IMAGE ink = InkOf(one);
    // A positive width does not prove ink, as a space has one too, so the character is drawn and
    // looked at.
    bool inked = false;
    for (int i = 0; i < ink.width() * ink.height() && !inked; ++i) inked = ink.pixels()[i] != 0;
    if (inked) table[w] += one;
  }
  return table;
}

}  // namespace

std::u16string InkedCharacters(int width, std::size_t count) {
  const WidthTable& table = InkedByWidth();
  const auto found = table.find(width);
  if (found == table.end()) return {};
  return found->second.substr(0, count);
}

std::u16string TextOfWidth(int width) {
  const WidthTable& table = InkedByWidth();
  // The width with the most characters: the body of the text.
  int body = 0;
  std::size_t most = 0;
  for (const auto& [w, chars] : table)
    if (chars.size() > most) body = w, most = chars.size();
  if (body == 0) return {};

  std::u16string text;
  int left = width;
  // With a body of 12 and a width of 40, three characters take 36 pixels and leave 4. The index
  // wraps, so a long text repeats the same characters.
  for (std::size_t i = 0; left >= body; ++i, left -= body) text += table.at(body)[i % most];
  // The remainder from the widest characters that fit.
  while (left > 0) {
    // upper_bound finds the first width above what is left, so the entry before it is the widest
    // that fits; at begin() none does.
    auto fit = table.upper_bound(left);
    if (fit == table.begin()) return {};
    --fit;
    text += fit->second[0];
    left -= fit->first;
  }
  // The characters were measured one by one and may measure differently side by side, so the whole
  // text is checked.
  if (kit::TextWidth(text.c_str()) != width) return {};
  return text;
}

IMAGE InkOf(const std::u16string& text) {
  // Read before DrawOn changes the target, then set on the image, so that the ink has the style of
  // the caller's target.
  LOGFONTW style;
  kit::GetTextStyle(&style);
  IMAGE ink(kit::TextWidth(text.c_str()), kit::TextHeight(text.c_str()));
  DrawOn(ink, [&] {
    kit::SetTextStyle(style);
    kit::DrawText(text.c_str());
  });
  return ink;
}

IMAGE Snapshot(const kit::Canvas& canvas) {
  IMAGE copy(canvas.width(), canvas.height());
  if (copy.width() > 0)
    std::memcpy(copy.pixels(), canvas.pixels(), std::size_t(copy.width()) * copy.height() * sizeof(COLORREF));
  return copy;
}

::testing::AssertionResult SamePixels(const kit::Canvas& expected, const kit::Canvas& actual, int left, int top) {
  std::ostringstream out;
  int wrong = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const COLORREF want = expected.at(x, y);
      const bool inside = actual.contains(left + x, top + y);
      // A pixel outside the actual canvas counts as wrong, whatever was expected there.
      const COLORREF got = inside ? actual.at(left + x, top + y) : kit::kOutside;
      if (inside && got == want) continue;
      if (++wrong <= 5)
        out << " (" << left + x << ", " << top + y << "): want " << std::hex << want << ", got " << got << std::dec
            << ";";
    }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ:" << out.str();
}
