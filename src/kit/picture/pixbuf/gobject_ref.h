// SPDX-License-Identifier: MIT
// gdk-pixbuf: the whole reader of every picture the strip readers leave, and
// the savers of the formats written from the whole picture.
// Here: owning a GObject (a pixbuf, a loader) for a scope: unreferenced when the owner goes.
#pragma once

#include <glib-object.h>

#include <memory>

namespace kit::picture {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

}  // namespace kit::picture
