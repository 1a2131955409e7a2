// SPDX-License-Identifier: MIT
// The input box's length limit, counted in UTF-16 units as the program's
// buffer counts them (GTK's own max-length counts characters).
#pragma once

#include <cstddef>
#include <string_view>

namespace kit::gtk {

// UTF-16 units of a valid UTF-8 text: two for a character beyond U+FFFF.
std::size_t Utf16Units(std::string_view utf8);

// The bytes of `insert` (valid UTF-8) that fit into `room` UTF-16 units:
// whole characters only, so a character that needs a surrogate pair is never
// split at the limit.
std::size_t FittingPrefix(std::string_view insert, std::size_t room);

}  // namespace kit::gtk
