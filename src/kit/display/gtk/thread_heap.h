// SPDX-License-Identifier: MIT
// The GTK thread's own heap, made room in before the toolkit starts.
#pragma once

#include <cstddef>

namespace kit::gtk {

// How much the GTK thread's heap is made to hold at once: more than GTK
// allocates before the window's first frame (about 2 MiB, its theme's style
// sheet above all).
inline constexpr std::size_t kThreadHeapRoom = std::size_t(4) << 20;

// Grows the calling thread's heap to `room` bytes in a few steps and gives
// the memory back at once. glibc grows a thread's heap (unlike the main
// thread's) a page at a time, one mprotect call each: some 550 of them
// before the first frame (1.5 ms of it on a busy machine with two cores). Made
// writable once, the heap keeps its size when its pages are given back
// (they are unmapped from memory, not from the heap), so what GTK then
// allocates only faults its pages in. Call first thing on a new thread.
void MakeThreadHeapRoom(std::size_t room = kThreadHeapRoom);

}  // namespace kit::gtk
