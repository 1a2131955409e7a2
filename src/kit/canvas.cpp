#include "kit/canvas.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kit {

LOGFONTW DefaultTextStyle() {
  LOGFONTW style{};
  style.lfHeight = 16;
  style.lfCharSet = DEFAULT_CHARSET;
  style.lfQuality = NONANTIALIASED_QUALITY;
  const char16_t face[] = u"System";
  std::copy(std::begin(face), std::end(face), style.lfFaceName);
  return style;
}

void FillPixels(COLORREF* p, std::size_t count, COLORREF color) {
  if (color == 0)
    std::memset(p, 0, count * sizeof(COLORREF));
  else
    std::fill_n(p, count, color);
}

}  // namespace kit
