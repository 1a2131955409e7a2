// SPDX-License-Identifier: MIT
#include "kit/native_path.h"

#include <string_view>

#include "kit/utf.h"

namespace kit {

// Each code point is checked before anything is converted, so one lone surrogate makes the whole
// result nullopt.
std::optional<std::string> NativePath(LPCWSTR path) {
  const std::u16string_view text(path);
  for (std::size_t i = 0; i < text.size();)
    if (IsSurrogate(NextCodePoint(text, i))) return std::nullopt;
  return ToUtf8(text);
}

}  // namespace kit
