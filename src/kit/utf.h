// UTF-8 <-> UTF-16 conversion. Invalid input never fails: a lone surrogate or
// a broken byte sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kit {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

}  // namespace kit
