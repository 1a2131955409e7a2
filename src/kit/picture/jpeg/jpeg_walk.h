// SPDX-License-Identifier: MIT
// Where each MCU row of a baseline JPEG without restart markers begins, found by walking its Huffman codes in chunks
// side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/picture/jpeg/jpeg_band_source.h"

namespace kit::picture {

// One Huffman table of the file, for both directions: the walk's lookups and
// the codes a lead-in row is written with.
struct JpegHuffman {
  static constexpr int kLookupBits = 12;
  bool present = false;
  // Per symbol: its code and length (0: not in the table).
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> length{};
  // The canonical decode past the lookup: the largest code of each length
  // (-1 for none) and where that length's symbols begin in `values`.
  std::array<std::int32_t, 18> maxCode{};
  std::array<std::int32_t, 18> valueAt{};
  std::array<std::uint8_t, 256> values{};
  // Indexed by the next kLookupBits bits: for a DC table the code's length
  // and its symbol (the size of the difference), length 0 when the code is
  // longer; for an AC table the bits of the code and its extra bits
  // together, and how far it moves the coefficient index (64 for the end of
  // the block), 0 bits when the code is longer.
  std::array<std::uint8_t, 1 << kLookupBits> lookupBits{};
  std::array<std::uint8_t, 1 << kLookupBits> lookupStep{};
  // AC only: as many whole codes as the lookup bits hold: bits used (0-5),
  // coefficients moved (8-15), whether the last is the block's end (16),
  // whether the entry holds a code at all (17).
  std::array<std::uint32_t, 1 << kLookupBits> run{};

  // False when the table is not one libjpeg takes (more codes of a length
  // than fit, a DC symbol above 15).
  bool Build(const std::uint8_t counts[16], const std::uint8_t* symbols, int symbolCount, bool ac);
};

// The layout of a baseline, Huffman-coded JPEG of one scan holding every
// component in the frame's order, without restart markers.
struct JpegScan {
  int width = 0, height = 0, components = 0;
  int mcusPerRow = 0, mcuRows = 0, mcuHeight = 0;
  int blocksPerMcu = 0;
  std::array<int, 10> blockComponent{};
  // Per component: its tables (in dcTables, acTables), and its blocks in an MCU row.
  std::array<int, 4> dc{}, ac{};
  std::array<int, 4> blocksPerRow{};
  // Whether a chroma row of a band's edge needs the MCU row beside it
  // (smooth upsampling of vertically subsampled chroma).
  bool contextRows = false;
  std::vector<std::uint8_t> header;  // the file up to its entropy-coded data
  std::size_t heightAt = 0;          // where the frame's height is in header
  std::uint64_t entropyAt = 0, fileSize = 0;
  std::array<JpegHuffman, 4> dcTables, acTables;

  // The layout of the file of `size` bytes read through `read`, or nothing
  // for a file the walk does not take: progressive, arithmetic-coded,
  // lossless or 12-bit, restart markers, more than one scan, tables missing
  // or not as libjpeg takes them, markers out of place.
  static std::unique_ptr<JpegScan> Parse(const JpegReadAt& read, std::uint64_t size);
  std::int64_t mcus() const { return std::int64_t(mcusPerRow) * mcuRows; }
};

// Where an MCU row's codes begin: the bit (0 = the top one) of a byte of
// entropy-coded data, that byte's value and the file offset past it (and
// past the zero stuffed after a 0xFF); and each component's DC predictor
// (the DC value of its last block before the row).
struct JpegRowStart {
  std::uint64_t next = 0;
  std::uint8_t byte = 0;
  std::uint8_t bit = 0;
  std::array<std::int32_t, 4> dc{};
};

struct JpegWalkPlan {
  // Bytes of entropy-coded data a chunk covers (a chunk walks on past its
  // end until it falls into step with the next one's codes).
  std::uint64_t chunkBytes = 1 << 20;
  // Block starts of a chunk's first codes kept for its predecessor to fall
  // into step with; a predecessor that finds none walks the chunk itself.
  int keptBlocks = 1024;
  // MCUs of state held at once, all chunks together: the file is walked in
  // rounds of about this many.
  std::int64_t heldMcus = std::int64_t(1) << 19;
};

// The walk's plan for `scan`: from the file alone, never from the workers.
JpegWalkPlan PlanJpegWalk(const JpegScan& scan);

struct JpegWalk {
  // The start of every MCU row of the scan, and after the last the end of
  // its last MCU. Where the data is damaged (a code no table has) or ends
  // early, only the rows before the failure: as the one-pass decode has them.
  std::vector<JpegRowStart> rows;
  // Where the entropy-coded data ends (the marker after it, or the file's
  // end), and whether that is an end-of-image marker.
  std::uint64_t dataEnd = 0;
  bool endsWell = false;
};

// The walk of `scan`, in chunks walked in parallel on the calling arena's workers.
JpegWalk WalkJpeg(const JpegScan& scan, const JpegReadAt& read, const JpegWalkPlan& plan);

}  // namespace kit::picture
