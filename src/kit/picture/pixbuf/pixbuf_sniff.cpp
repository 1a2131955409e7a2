// SPDX-License-Identifier: MIT
#include "kit/picture/pixbuf/pixbuf_sniff.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kit::picture {
namespace {

std::string_view Bytes(const unsigned char* head, std::size_t at, std::size_t count, std::size_t size) {
  if (at + count > size) return {};
  return std::string_view(reinterpret_cast<const char*>(head) + at, count);
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The brands of an ISO media file's leading "ftyp" box: the major brand, the
// minor version (not a brand) and the compatible brands, four bytes each;
// empty when the file has no such box.
std::string_view FileTypeBrands(const unsigned char* head, std::size_t size) {
  if (Bytes(head, 4, 4, size) != "ftyp") return {};
  const std::uint32_t box = BigEndian32(head);
  if (box < 16) return {};
  return Bytes(head, 8, std::min<std::size_t>(box, size) - 8, size);
}

bool HasBrand(std::string_view brands, std::initializer_list<std::string_view> wanted) {
  for (std::size_t at = 0; at + 4 <= brands.size(); at += 4) {
    if (at == 4) continue;  // the minor version
    for (std::string_view brand : wanted)
      if (brands.substr(at, 4) == brand) return true;
  }
  return false;
}

}  // namespace

bool IsWebp(std::span<const std::uint8_t> head) {
  return Bytes(head.data(), 0, 4, head.size()) == "RIFF" && Bytes(head.data(), 8, 4, head.size()) == "WEBP";
}

bool IsAvif(std::span<const std::uint8_t> head) {
  return HasBrand(FileTypeBrands(head.data(), head.size()), {"avif", "avis"});
}

bool IsHeif(std::span<const std::uint8_t> head) {
  return HasBrand(FileTypeBrands(head.data(), head.size()),
                  {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

}  // namespace kit::picture
