// SPDX-License-Identifier: MIT
// Fuzzing the picture text against its straightforward form: small pictures, texts from characters that have bitten before, both layouts, both ways of making the ink, whole or by ranges of rows.
//
// The input: the picture's and the destination's sizes, the layout and the
// way, the text as indices into the characters below, then the picture's
// colours (repeated as needed).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "effects/effects.h"
#include "effects/picture_text_ink.h"
#include "effects/picture_text_reference.h"
#include "effects/picture_text_rows.h"
#include "kit/kit.h"

namespace {

// Latin of every width, CJK, characters whose ink stands above their cell,
// a surrogate pair's halves, zero-width and combining characters, a space,
// a full-width space, a box-drawing line and an emoji's halves.
constexpr char16_t kCharacters[] = {u'a',     u'W',     u'i',     u'l',     u'@',     u' ',     u'1',
                                    u'\u6587', u'\u5B57', u'\u4B41', u'\u5042', u'\u5D70', u'\u71F7', u'\u77E6',
                                    u'\u7ABB', u'\u7B7C', u'\u8FA0', char16_t(0xD840), char16_t(0xDC0E), u'\u200B', u'\u0301',
                                    u'\u3000', u'\u2500', char16_t(0xD83D), char16_t(0xDE00), u'g',     u'j',     u'\u00C5',
                                    u'\u0E3F', u'\uFFFD', u'\u05D0', u'\u4E00'};
constexpr std::size_t kCharacterCount = sizeof kCharacters / sizeof kCharacters[0];

[[noreturn]] void Fault(const char* what, const std::u16string& text, int w, int h, bool wrap, int way) {
  std::fprintf(stderr, "picture text: %s on %d x %d, %s, way %d, text:", what, w, h, wrap ? "wrapped" : "whole", way);
  for (char16_t c : text) std::fprintf(stderr, " %04X", unsigned(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

bool Same(const IMAGE& a, const IMAGE& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  const COLORREF* p = std::as_const(a).pixels();
  const COLORREF* q = std::as_const(b).pixels();
  for (int i = 0; i < a.width() * a.height(); ++i)
    if (p[i] != q[i]) return false;
  return true;
}

IMAGE Scribbled(int width, int height) {
  IMAGE image(width, height);
  for (int i = 0; i < width * height; ++i) image.pixels()[i] = COLORREF(i * 40503u) & 0xFFFFFF;
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int w = data[0] % 72, h = data[1] % 72;
  const bool wrap = data[2] & 1;
  const PictureTextInk way = data[2] & 2 ? PictureTextInk::DrawnBands : PictureTextInk::Bits;
  // The destination: the picture's size, or smaller or larger.
  const int grow = int(data[2] >> 2 & 3) - 1;  // -1, 0, 1, 2
  const int dw = std::max(0, w + grow * int(data[3] % 9)), dh = std::max(0, h + grow * int(data[3] / 9 % 9));
  const std::size_t length = 1 + data[4] % 8;
  if (size < 5 + length) return 0;
  std::u16string text;
  for (std::size_t i = 0; i < length; ++i) text += kCharacters[data[5 + i] % kCharacterCount];
  const std::uint8_t* colours = data + 5 + length;
  const std::size_t colourBytes = size - 5 - length;

  IMAGE picture(w, h);
  for (int i = 0; i < w * h; ++i) {
    COLORREF c = 0;
    for (std::size_t k = 0; k < 4; ++k)
      c |= COLORREF(colourBytes ? colours[(4 * std::size_t(i) + k) % colourBytes] : 0xA5) << (8 * k);
    picture.pixels()[i] = c;  // the top byte set at times: a picture's pixels may carry one
  }

  IMAGE expected = Scribbled(dw, dh), actual = Scribbled(dw, dh);
  ReferencePictureText(picture, text.c_str(), &expected, wrap);
  if (!DrawPictureTextWith(way, picture, text.c_str(), &actual, wrap)) std::abort();  // a small picture always has the memory
  if (!Same(expected, actual)) Fault("differs from the straightforward form", text, w, h, wrap, int(way));

  // The picture as its own destination: made in place, the same pixels.
  IMAGE self = picture, selfExpected = picture;
  ReferencePictureText(selfExpected, text.c_str(), &selfExpected, wrap);
  if (!DrawPictureTextWith(way, self, text.c_str(), &self, wrap)) std::abort();  // a small picture always has the memory
  if (!Same(selfExpected, self)) Fault("differs in place", text, w, h, wrap, int(way));
  if (kit::CurrentTarget() != nullptr) Fault("left another target current", text, w, h, wrap, int(way));

  // By ranges of rows, cut where data[3] says, into an image of the
  // picture's size.
  IMAGE whole = Scribbled(w, h), byRows = Scribbled(w, h);
  ReferencePictureText(picture, text.c_str(), &whole, wrap);
  const PictureTextRows rows(text.c_str(), wrap, w, h, way);
  if (!rows.empty()) {
    for (int y = 0, cut = 1 + data[3] % 5; y < h; y += cut, cut = cut % 5 + 1) {
      const int to = std::min(h, y + cut);
      const std::size_t at = std::size_t(y) * std::size_t(w);
      if (!rows.Draw(std::as_const(picture).pixels() + at, w, byRows.pixels() + at, w, w, y, to))
        Fault("ran out of memory by rows", text, w, h, wrap, int(way));
    }
  }
  if (!Same(whole, byRows)) Fault("differs by rows", text, w, h, wrap, int(way));
  return 0;
}
