#include "kit/window.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/backend.h"
#include "kit/target.h"
#include "kit/utf.h"

namespace kit {
namespace {

// The program file's name without its folder and extension.
std::u16string ProgramTitle() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string name = n > 0 ? std::string(path, std::size_t(n)) : std::string("textfx");
  name = name.substr(name.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return ToUtf16(name);
}

}  // namespace

HWND OpenWindow(int, int, int) {
  // The drawing area is always the kit's 640 x 480 framebuffer.
  std::string error;
  if (!CurrentBackend().Open(ProgramTitle(), &error)) {
    std::fprintf(stderr, "%s: cannot open the window: %s\n", ToUtf8(ProgramTitle()).c_str(), error.c_str());
    // A start-up given up may leave the display thread inside the toolkit:
    // end without running static destructors under it.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  // Ctrl+C must not end the program while its window is open.
  std::signal(SIGINT, SIG_IGN);
  SelectTarget(nullptr);
  return CurrentBackend().Handle();
}

HWND WindowHandle() { return CurrentBackend().Handle(); }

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
  std::size_t n = std::min(text.size(), std::size_t(capacity - 1));
  // Never keep half of a surrogate pair at the cut.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.copy(dest, n);
  dest[n] = u'\0';
  return true;
}

void WaitForever() {
  CurrentBackend().WaitForever();
  std::abort();  // a backend never comes back from its wait
}

}  // namespace kit
