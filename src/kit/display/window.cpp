// SPDX-License-Identifier: MIT
#include "kit/display/window.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/display/backend.h"
#include "kit/display/keyboard.h"
#include "kit/process_end.h"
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

ErrorOr<HWND> TryOpenWindow(int width, int height, const DialogWords& words) {
  SilenceTerminal();
  if (width != kWindowWidth || height != kWindowHeight) {
    return Error::From(ErrorKind::BadRequest, "the drawing area is " + std::to_string(kWindowWidth) + " x " +
                                                  std::to_string(kWindowHeight) + ", not " + std::to_string(width) +
                                                  " x " + std::to_string(height));
  }
  if (auto opened = CurrentBackend().Open(ProgramTitle(), words); !opened) return opened.release_error();
  // Ctrl+C must not end the program while its window is open.
  std::signal(SIGINT, SIG_IGN);
  SelectTarget(nullptr);
  return CurrentBackend().Handle();
}

HWND OpenWindow(int width, int height, int /*flags*/) {
  auto opened = TryOpenWindow(width, height);
  if (opened) return opened.value();
  std::fprintf(stderr, "%s: cannot open the window: %s\n", ToUtf8(ProgramTitle()).c_str(),
               opened.error().detail.c_str());
  // A start-up given up may leave the display thread inside the toolkit:
  // end without running static destructors under it, but with the
  // terminal put back (its echo is off by now).
  std::fflush(nullptr);
  EndProcessNow(1);
}

HWND WindowHandle() { return CurrentBackend().Handle(); }

void SetBusy(bool busy) { CurrentBackend().SetBusy(busy); }

void WaitForever() {
  CurrentBackend().WaitForever();
  std::abort();  // a backend never comes back from its wait
}

}  // namespace kit
