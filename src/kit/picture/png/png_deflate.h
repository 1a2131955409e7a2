// SPDX-License-Identifier: MIT
// PNG: read through libpng, written by a writer of our own on every core.
// Here: the PNG writer's deflate: each strip of filtered rows deflated on its own
// with libdeflate (whole-buffer), in a form that lets the strips follow one
// another as one stream. Internal to the writer; its tests reach in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/picture/raw_buffer.h"

struct libdeflate_compressor;

namespace kit::picture {

// Where a raw deflate stream's final block starts and where its data ends, in
// bits from the stream's first byte (bit 0 is the low bit of byte 0).
struct FinalBlock {
  std::size_t header = 0;  // the final block's first bit: BFINAL, set
  std::size_t end = 0;     // just after its end-of-block code
};

// Walks raw deflate streams block by block, every code read and none of the
// data made, to their final blocks. It keeps the tables a block's codes are
// read with (about 60 KB, made on the first walk) off the stack of the thread.
class FinalBlockFinder {
 public:
  FinalBlockFinder();
  ~FinalBlockFinder();
  FinalBlockFinder(const FinalBlockFinder&) = delete;
  FinalBlockFinder& operator=(const FinalBlockFinder&) = delete;

  // False when the stream of `size` bytes is not sound or does not end within
  // its last byte, or there is no memory for the tables.
  bool Find(const std::uint8_t* data, std::size_t size, FinalBlock* found);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

// Turns a whole raw deflate stream into one that ends on a byte boundary
// without a final block, as a sync flush would have: the final block's BFINAL
// cleared, the bits after its end zeroed, and an empty stored block appended
// (4 or 5 bytes, within `stream`'s room). Another stream may then follow it.
void Unfinish(const FinalBlock& final, RawBuffer<std::uint8_t>* stream, std::size_t start);

// One thread's compressors, kept from strip to strip.
class StripDeflater {
 public:
  // `level`: libdeflate's level (0-12) every strip is tried at; with
  // `followContent`, a strip that deflates to under a 16th of its size there
  // is deflated again at 7, under a 64th at 9, and the smaller kept.
  StripDeflater(int level, bool followContent) : level_(level), followContent_(followContent) {}
  ~StripDeflater();
  StripDeflater(const StripDeflater&) = delete;
  StripDeflater& operator=(const StripDeflater&) = delete;

  // Bytes Deflate may append for `size` bytes of input.
  static std::size_t Bound(std::size_t size);

  // Appends the raw deflate data of `size` bytes to `out` (Bound(size) bytes
  // of room past its size are reserved here): a whole stream when `last`,
  // else one that ends on a byte boundary with no final block. False when a
  // compressor cannot be had (memory) or the data cannot be walked.
  bool Deflate(const std::uint8_t* data, std::size_t size, bool last, RawBuffer<std::uint8_t>* out);

 private:
  libdeflate_compressor* Compressor(int level);

  int level_;
  bool followContent_;
  libdeflate_compressor* compressors_[13] = {};
  RawBuffer<std::uint8_t> scratch_;
  FinalBlockFinder finder_;
};

}  // namespace kit::picture
