// SPDX-License-Identifier: MIT
#include "kit/picture/inflaters.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

using Bytes = std::vector<std::uint8_t>;

// The buffer is one byte larger than `size`, so a stream that makes one byte too many comes back
// longer than expected, and one that makes more is refused. It also gives a size of 0 a real
// output pointer.
std::optional<Bytes> InflateWithZlib(const Bytes& stream, std::size_t size) {
  Bytes out(size + 1);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int status = inflate(&z, Z_FINISH);
  // Both counts are taken before inflateEnd. For a size of 100 fully made, 101 - 1 = 100; input
  // left over means bytes after the stream's end.
  const std::size_t made = out.size() - z.avail_out, left = z.avail_in;
  inflateEnd(&z);
  if (status != Z_STREAM_END || left != 0) return std::nullopt;
  out.resize(made);
  return out;
}

std::optional<Bytes> InflateWithLibdeflate(const Bytes& stream, std::size_t size) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  Bytes out(size + 1);
  std::size_t in = 0, made = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(decompressor, stream.data(), stream.size(), out.data(), out.size(), &in, &made);
  libdeflate_free_decompressor(decompressor);
  // The _ex call reports how much input it used, which is what shows bytes after the stream's end.
  if (result != LIBDEFLATE_SUCCESS || in != stream.size()) return std::nullopt;
  out.resize(made);
  return out;
}

std::optional<Bytes> InflateWithIsal(const Bytes& stream, std::size_t size) {
  inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_ZLIB;  // the header read and the Adler-32 checked
  Bytes in = stream;
  Bytes out(size + 1);
  state.next_in = in.data();
  state.avail_in = std::uint32_t(in.size());
  state.next_out = out.data();
  state.avail_out = std::uint32_t(out.size());
  const int result = isal_inflate(&state);
  // ISA-L also returns ISAL_DECOMP_OK when the input runs out or the output is full, so the block
  // state must show that the stream was finished.
  if (result != ISAL_DECOMP_OK || state.block_state != ISAL_BLOCK_FINISH) return std::nullopt;
  out.resize(state.total_out);
  return out;
}

