// SPDX-License-Identifier: MIT
#include "kit/picture/tiff/tiff_library.h"

#include <dlfcn.h>

#include <optional>

namespace kit::picture {
namespace {

// Loads libtiff at run time and hands out a table of its functions. Tiff runs Open on its first
// call and keeps the result, good or bad, for the life of the process. Open loads the shared
// library and has Find fill one pointer after another. The table is published only when every
// symbol was found; otherwise library stays empty and why holds the first reason.
struct Opened {
  std::optional<TiffLibrary> library;
  std::string why;
};

// Looks up one symbol and stores it with the type of the table's member, so F follows from the
// argument. A reason already in why is kept, which leaves the first missing name there.
template <class F>
bool Find(void* handle, const char* name, F* function, std::string* why) {
  *function = reinterpret_cast<F>(dlsym(handle, name));
  if (!*function && why->empty()) {
    const char* error = dlerror();  // the loader's own words, naming the symbol
    *why = error ? error : name;
  }
  return *function != nullptr;
}

Opened Open() {
  Opened opened;
  // Kept open until the process ends: the calls stay valid.
  void* handle = dlopen(TEXTFX_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
  // No table can be filled without the library, so the reason is taken from the loader, or the
  // library's name if the loader gives none.
  if (!handle) {
    const char* error = dlerror();
    opened.why = error ? error : TEXTFX_TIFF_SONAME;
    return opened;
  }
  TiffLibrary library{};
  std::string* why = &opened.why;
  // Every name is looked up, so that the reason names the first one missing.
  int missing = 0;
  missing += Find(handle, "TIFFOpenOptionsAlloc", &library.OpenOptionsAlloc, why) ? 0 : 1;
  missing += Find(handle, "TIFFOpenOptionsFree", &library.OpenOptionsFree, why) ? 0 : 1;
  missing += Find(handle, "TIFFOpenOptionsSetErrorHandlerExtR", &library.OpenOptionsSetErrorHandlerExtR, why) ? 0 : 1;
  missing += Find(handle, "TIFFOpenOptionsSetWarningHandlerExtR", &library.OpenOptionsSetWarningHandlerExtR, why)
                 ? 0
                 : 1;
  missing += Find(handle, "TIFFClientOpenExt", &library.ClientOpenExt, why) ? 0 : 1;
  missing += Find(handle, "TIFFSetField", &library.SetField, why) ? 0 : 1;
  missing += Find(handle, "TIFFWriteRawStrip", &library.WriteRawStrip, why) ? 0 : 1;
  missing += Find(handle, "TIFFFlush", &library.Flush, why) ? 0 : 1;
  missing += Find(handle, "TIFFCleanup", &library.Cleanup, why) ? 0 : 1;
  missing += Find(handle, "TIFFClose", &library.Close, why) ? 0 : 1;
  missing += Find(handle, "TIFFGetField", &library.GetField, why) ? 0 : 1;
  missing += Find(handle, "TIFFGetFieldDefaulted", &library.GetFieldDefaulted, why) ? 0 : 1;
  missing += Find(handle, "TIFFGetStrileByteCount", &library.GetStrileByteCount, why) ? 0 : 1;
  missing += Find(handle, "TIFFGetStrileOffset", &library.GetStrileOffset, why) ? 0 : 1;
  missing += Find(handle, "TIFFIsTiled", &library.IsTiled, why) ? 0 : 1;
  missing += Find(handle, "TIFFNumberOfStrips", &library.NumberOfStrips, why) ? 0 : 1;
  missing += Find(handle, "TIFFNumberOfTiles", &library.NumberOfTiles, why) ? 0 : 1;
  missing += Find(handle, "TIFFRGBAImageBegin", &library.RGBAImageBegin, why) ? 0 : 1;
  missing += Find(handle, "TIFFRGBAImageEnd", &library.RGBAImageEnd, why) ? 0 : 1;
  missing += Find(handle, "TIFFRGBAImageGet", &library.RGBAImageGet, why) ? 0 : 1;
  missing += Find(handle, "TIFFRGBAImageOK", &library.RGBAImageOK, why) ? 0 : 1;
  missing += Find(handle, "TIFFReadScanline", &library.ReadScanline, why) ? 0 : 1;
  missing += Find(handle, "TIFFScanlineSize", &library.ScanlineSize, why) ? 0 : 1;
  // All or nothing: one missing symbol leaves library empty, so callers can use the members
  // without testing them for null.
  if (missing == 0) opened.library = library;
  return opened;
}

}  // namespace

const TiffLibrary* Tiff(std::string* why) {
  // A function-local static is initialised once even when threads race here. A failure is kept
  // too, so later calls do not try again.
  static const Opened opened = Open();
  if (!opened.library && why) *why = opened.why;
  return opened.library ? &*opened.library : nullptr;
}

}  // namespace kit::picture
