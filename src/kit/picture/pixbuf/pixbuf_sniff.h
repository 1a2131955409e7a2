// SPDX-License-Identifier: MIT
// The first bytes of the formats that gdk-pixbuf reads only through a loader
// of its own, so that a file whose loader is missing is told apart from a
// file that is no picture at all.
#pragma once

#include <cstdint>
#include <span>

namespace kit::picture {

// A RIFF file of the WebP kind.
bool IsWebp(std::span<const std::uint8_t> head);
// An ISO media file whose leading "ftyp" box names an AVIF brand.
bool IsAvif(std::span<const std::uint8_t> head);
// The same with a HEIF or HEIC brand.
bool IsHeif(std::span<const std::uint8_t> head);

}  // namespace kit::picture
