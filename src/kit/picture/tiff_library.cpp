// SPDX-License-Identifier: MIT
#include "kit/picture/tiff_library.h"

#include <dlfcn.h>

#include <optional>

namespace kit::picture {
namespace {

// Loads libtiff at run time and resolves the calls the kit uses into one table of function
// pointers. Tiff() does this once through Open(), which leaves either a complete table or the
// reason there is none, and every later call gets that same result.
struct Opened {
  std::optional<TiffLibrary> library;
  std::string why;
};

// F is deduced from the table field, so the cast takes on that field's signature; dlsym cannot
// check that the two agree.
template <class F>
bool Find(void* handle, const char* name, F* function, std::string* why) {
  *function = reinterpret_cast<F>(dlsym(handle, name));
  if (!*function && why->empty()) *why = std::string(TEXTFX_TIFF_SONAME " has no ") + name;
  return *function != nullptr;
}

Opened Open() {
  Opened opened;
  // Kept open until the process ends: the calls stay valid.
  void* handle = dlopen(TEXTFX_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    opened.why = error ? error : "cannot load " TEXTFX_TIFF_SONAME;
    return opened;
  }
  TiffLibrary library{};
  std::string* why = &opened.why;
  // A plain & does not short-circuit, so every name is looked up even after a miss; `why` keeps
  // only the first miss met.
  const bool found = Find(handle, "TIFFOpenOptionsAlloc", &library.OpenOptionsAlloc, why) &
                     Find(handle, "TIFFOpenOptionsFree", &library.OpenOptionsFree, why) &
                     Find(handle, "TIFFOpenOptionsSetErrorHandlerExtR", &library.OpenOptionsSetErrorHandlerExtR, why) &
                     Find(handle, "TIFFOpenOptionsSetWarningHandlerExtR", &library.OpenOptionsSetWarningHandlerExtR,
                          why) &
                     Find(handle, "TIFFClientOpenExt", &library.ClientOpenExt, why) &
                     Find(handle, "TIFFSetField", &library.SetField, why) &
                     Find(handle, "TIFFWriteRawStrip", &library.WriteRawStrip, why) &
                     Find(handle, "TIFFFlush", &library.Flush, why) &
                     Find(handle, "TIFFCleanup", &library.Cleanup, why);
  if (found) opened.library = library;
  return opened;
}

}  // namespace

const TiffLibrary* Tiff(std::string* why) {
  // Initialised once even when threads race here; a failed load is kept too and not tried again.
  static const Opened opened = Open();
  if (!opened.library && why) *why = opened.why;
  // Points into the static, so the caller must not free it.
  return opened.library ? &*opened.library : nullptr;
}

}  // namespace kit::picture
