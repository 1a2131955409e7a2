// SPDX-License-Identifier: MIT
// The GTK backend as a loadable module: the one name the program looks up in it.
#pragma once

namespace kit {
class Backend;
}

// The module's file name, beside the program in a build, under the
// installation's library folder otherwise (see loader.cpp).
#define TEXTFX_GTK_MODULE "textfx-gtk.so"

// A new GTK backend, owned by the caller; nullptr when there is no memory.
// The module resolves the kit's functions against the program that loads it,
// so that both share one framebuffer, key queue and early-end list.
extern "C" kit::Backend* textfx_gtk_backend();
