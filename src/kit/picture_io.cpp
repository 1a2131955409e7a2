/*
 * Turns UTF-16 paths into UTF-8, refusing those with a lone surrogate, and words system errors for
 * messages.
 */
#include "kit/picture_io.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "kit/utf.h"

namespace kit::picture {

std::optional<std::string> NativePath(LPCWSTR path) {
  const std::u16string_view text(path);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Steps over the low half, which would otherwise count as a lone surrogate.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return ToUtf8(text);
}

// Call it before anything else can change errno.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace kit::picture
