// SPDX-License-Identifier: MIT
// Pictures in a format that gdk-pixbuf reads only through a loader of its
// own, told apart from files that are no picture at all.
#pragma once

#include <cstddef>
#include <optional>

#include "kit/error.h"

namespace kit::picture {

// For a file that no installed decoder takes, starting with the `size` bytes
// at `head`: the failure to tell when it is a WebP, AVIF or HEIF file (their
// loaders are separate packages), or nothing when it is none of them.
std::optional<Error> MissingReaderFor(const unsigned char* head, std::size_t size);

}  // namespace kit::picture
