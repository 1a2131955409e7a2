// SPDX-License-Identifier: MIT
#include "kit/text/text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "kit/text/font.h"
#include "kit/on_target.h"
#include "win32/strings.h"

namespace kit {
namespace {

using detail::OnTarget;

// The font is looked up on first need and then kept in the state. Whatever changes the style must
// set the pointer back to null, or drawing and measuring go on with the font of the former style.
Font& FontOf(Canvas& t) {
  if (!t.state.font) t.state.font = Font::For(t.state.style);
  return *t.state.font;
}

int Draw(Canvas& t, const char16_t* text, std::size_t n) {
  DrawState& s = t.state;
  const int advance = FontOf(t).Draw(t, s.x, s.y, text, n, s.text, s.background, s.opaqueText);
  // Saturating, so a position far out to the right cannot wrap round.
  s.x = int(std::min<long long>(static_cast<long long>(s.x) + advance, INT_MAX));
  return advance;
}

}  // namespace

void GetTextStyle(LOGFONTW* style) {
  if (!style) return;
  OnTarget(false, [&](Canvas& t) { *style = t.state.style; });
}

void SetTextStyle(const LOGFONTW& style) {
  OnTarget(false, [&](Canvas& t) {
    t.state.style = style;
    t.state.font = nullptr;
  });
}

void SetFont(LONG height, LONG width, LPCWSTR face) {
  OnTarget(false, [&](Canvas& t) {
    LOGFONTW& style = t.state.style;
    style.lfHeight = height;
    style.lfWidth = width;
    // Clearing the whole field removes the tail of a longer earlier name and supplies the
    // terminator, since at most 31 of the 32 units are copied below.
    std::fill(std::begin(style.lfFaceName), std::end(style.lfFaceName), u'\0');
    const int length = std::min(lstrlenW(face), LF_FACESIZE - 1);
    std::copy_n(face, length, style.lfFaceName);
    t.state.font = nullptr;
  });
}

void DrawText(LPCWSTR text) {
  if (!text) return;
  OnTarget(true, [&](Canvas& t) { Draw(t, text, std::size_t(lstrlenW(text))); });
}

// Passes on a single UTF-16 unit, so the halves of a surrogate pair sent in two calls do not reach
// the font together.
void DrawChar(WCHAR c) {
  OnTarget(true, [&](Canvas& t) { Draw(t, &c, 1); });
}

// Uses the same cached font as drawing and leaves the current position alone.
int TextWidth(LPCWSTR text) {
  if (!text) return 0;
  return OnTarget(false, [&](Canvas& t) { return FontOf(t).Measure(text, std::size_t(lstrlenW(text))); });
}

int TextInkAbove(LPCWSTR text) {
  if (!text) return 0;
  return OnTarget(false, [&](Canvas& t) { return FontOf(t).InkAbove(text, std::size_t(lstrlenW(text))); });
}

// The height comes from the font alone, so the text is ignored and may be null.
int TextHeight(LPCWSTR) {
  return OnTarget(false, [](Canvas& t) { return FontOf(t).height(); });
}

}  // namespace kit
