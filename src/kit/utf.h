// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversion. Invalid input never fails: a lone surrogate or
// a broken byte sequence becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kit {

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point that starts at text[i], with i moved past it: a surrogate
// pair is one code point, a lone surrogate comes back as itself.
inline char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
  const char32_t c = text[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
  return c;
}

// A NUL-terminated string as a std::u16string; empty for nullptr.
std::u16string FromNullTerminated(const char16_t* text);

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

}  // namespace kit
