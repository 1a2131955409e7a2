// SPDX-License-Identifier: MIT
// Text on the current target, set like GDI: cells of the style's height,
// monochrome glyphs, per-character font fallback.
#pragma once

#include "win32/types.h"

namespace kit {

void GetTextStyle(LOGFONTW* style);
void SetTextStyle(const LOGFONTW& style);
// Replaces the height, width and face of the text style and keeps every
// other field. The face is cut to 31 units.
void SetFont(LONG height, LONG width, LPCWSTR face);

// Draws at the current position (top-left of the cell), then moves the
// current x right by the text's width.
void DrawText(LPCWSTR text);
void DrawChar(WCHAR c);

// The size of the text's cell in the target's style (the rectangle DrawText fills).
int TextWidth(LPCWSTR text);
int TextHeight(LPCWSTR text);
// How many rows above the top of its cell the text's ink may reach when drawn
// (its glyphs may stand taller than the cell); 0 when it stays inside.
int TextInkAbove(LPCWSTR text);

}  // namespace kit
