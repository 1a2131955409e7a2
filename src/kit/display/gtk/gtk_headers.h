// GTK, as the backend's files include it. The kit's Win32 names must come
// first: they declare TRUE and FALSE as constants, which GLib's macros of the
// same names would otherwise turn into nonsense.
#pragma once

#include "win32/types.h"

#include <gtk/gtk.h>
