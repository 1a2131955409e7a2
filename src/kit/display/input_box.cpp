// SPDX-License-Identifier: MIT
#include "kit/display/input_box.h"

#include <algorithm>
#include <string>

#include "kit/display/backend.h"
#include "kit/utf.h"

namespace kit {

// Packs the arguments into an InputRequest, lets the current backend ask, and copies a confirmed
// answer into the caller's fixed buffer, cut to fit.
bool InputBox(LPWSTR dest, int capacity, LPCWSTR prompt, LPCWSTR title, LPCWSTR initial, int width, int height,
              bool okOnly) {
  InputRequest request;
  request.prompt = FromNullTerminated(prompt);
  request.title = FromNullTerminated(title);
  request.initial = FromNullTerminated(initial);
  request.capacity = capacity;
  request.width = width;
  request.height = height;
  request.okOnly = okOnly;
  std::u16string text;
  if (!CurrentBackend().InputBox(request, &text)) return false;
  if (!dest || capacity <= 0) return true;
  // With capacity 4, "abcd" gives n = 3. The check above keeps capacity - 1 from going negative,
  // which would turn into a huge size_t.
  std::size_t n = std::min(text.size(), std::size_t(capacity - 1));
  // Never keep half of a surrogate pair at the cut.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.copy(dest, n);
  dest[n] = u'\0';
  return true;
}

}  // namespace kit
