// SPDX-License-Identifier: MIT
#include "kit/display/gtk/thread_heap.h"

#include <array>
#include <cstdlib>

namespace kit::gtk {
namespace {

// Each piece stays under the size malloc serves from its own mapping
// (128 KiB unless the program has freed larger blocks), so that every piece
// comes from the thread's heap and grows it by its size.
constexpr std::size_t kPiece = 96 << 10;
constexpr std::size_t kMaxPieces = 64;

}  // namespace

void MakeThreadHeapRoom(std::size_t room) {
  // Volatile, so that the compiler keeps allocations nothing reads.
  std::array<void* volatile, kMaxPieces> pieces{};
  const std::size_t count = room / kPiece < kMaxPieces ? room / kPiece : kMaxPieces;
  for (std::size_t i = 0; i < count; ++i) pieces[i] = std::malloc(kPiece);
  // In order: each piece joins the free one before it, and the last joins
  // them all to the heap's top, which is then trimmed once.
  for (std::size_t i = 0; i < count; ++i) std::free(pieces[i]);
}

}  // namespace kit::gtk
