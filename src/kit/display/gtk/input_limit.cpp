// SPDX-License-Identifier: MIT
#include "kit/display/gtk/input_limit.h"

namespace kit::gtk {
namespace {

// Length in bytes and in UTF-16 units of the character that starts with `lead`.
struct CharSize {
  std::size_t bytes;
  std::size_t units;
};

CharSize SizeOf(unsigned char lead) {
  if (lead >= 0xF0) return {4, 2};
  if (lead >= 0xE0) return {3, 1};
  if (lead >= 0xC0) return {2, 1};
  return {1, 1};
}

}  // namespace

std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const CharSize c = SizeOf(static_cast<unsigned char>(utf8[i]));
    i += c.bytes;
    units += c.units;
  }
  return units;
}

std::size_t FittingPrefix(std::string_view insert, std::size_t room) {
  std::size_t bytes = 0;
  while (bytes < insert.size()) {
    const CharSize c = SizeOf(static_cast<unsigned char>(insert[bytes]));
    if (c.units > room || bytes + c.bytes > insert.size()) break;
    room -= c.units;
    bytes += c.bytes;
  }
  return bytes;
}

}  // namespace kit::gtk
