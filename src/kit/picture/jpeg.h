// JPEG files decoded by libjpeg-turbo straight into an image's pixels.
#pragma once

#include <string>

class IMAGE;

namespace kit::picture {

enum class JpegLoad {
  Loaded,    // the image holds the picture
  Refused,   // the picture's size is refused; `error` tells why, the image is unchanged
  Elsewhere  // not decoded here (not a JPEG, a layout or a request this does not
             // handle, damaged data): the image is unchanged, let gdk-pixbuf try
};

// Decodes the file open at `fd` (read from its start) into `image` when it is
// a JPEG of its own size, or `width` x `height` when that is the same size,
// and the image takes its size (`resize`, or no pixels yet) or already has it.
// The image keeps its drawing state.
JpegLoad LoadJpeg(int fd, const std::string& path, IMAGE* image, int width, int height, bool resize,
                  std::string* error);

}  // namespace kit::picture
