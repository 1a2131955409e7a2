// What loading and saving pictures share: file names, reasons and GLib ownership.
#pragma once

// The Win32 names first: GLib defines TRUE and FALSE as macros.
#include "win32/types.h"

#include <glib-object.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kit::picture {

// The UTF-8 file name for a NUL-terminated UTF-16 path, or nothing when the
// path holds a lone surrogate (it names no file we could open or create).
std::optional<std::string> NativePath(LPCWSTR path);

// "what: the system's reason" for the current errno.
std::string ErrnoText(const std::string& what);

// Gives `reason` to the caller that asked for one (`error` may be null); false.
inline bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

}  // namespace kit::picture
