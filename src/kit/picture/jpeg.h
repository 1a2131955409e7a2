// JPEG files decoded by libjpeg-turbo straight into an image's pixels.
#pragma once

#include <cstdint>
#include <string>

class IMAGE;

namespace kit::picture {

enum class JpegLoad {
  Loaded,    // the image holds the picture
  Refused,   // the picture is too large for this process; `error` tells why, the image is unchanged
  NoPixels,  // the file says the picture is 0 pixels wide or high; as Refused
  Elsewhere  // not decoded here (not a JPEG, a layout or a request this does not
             // handle, damaged data): the image is unchanged, let gdk-pixbuf try
};

// Decodes the file open at `fd` (read from its start) into `image` when it is
// a JPEG of its own size, or `width` x `height` when that is the same size,
// and the image takes its size (`resize`, or no pixels yet) or already has it.
// The image keeps its drawing state. A size is refused, before any pixels
// are allocated, as picture::PictureFits refuses it with `available` bytes.
JpegLoad LoadJpeg(int fd, const std::string& path, IMAGE* image, int width, int height, bool resize,
                  std::uint64_t available, std::string* error);

}  // namespace kit::picture
