// SPDX-License-Identifier: MIT
// The PNG writer's deflate: strips deflated whole and joined into one zlib
// stream that three independent inflaters (zlib, libdeflate, ISA-L) read back
// to the same bytes, and the walk to a stream's final block, against the same
// walk done literally with zlib's inflate(Z_BLOCK).
#include "kit/picture/png/png_deflate.h"

#include "kit/picture/inflaters.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using kit::picture::FinalBlock;
using kit::picture::RawBuffer;
using kit::picture::StripDeflater;
using Bytes = std::vector<std::uint8_t>;

// Kinds of bytes: what a filtered row can look like.
enum class Content { Zeros, Noise, Sparse, Repeating, Text };

// The same content, size and seed give the same bytes on each run, since std::mt19937 has a fixed
// output sequence, so a failing case can be rebuilt from its trace. Size 0 gives an empty vector.
Bytes Make(Content content, std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    switch (content) {
      case Content::Zeros: bytes[i] = 0; break;
      case Content::Noise: bytes[i] = std::uint8_t(random()); break;
      // The second draw happens only on a hit, about once in 29 bytes, so the result is mostly
      // runs of zeros with single odd bytes between them.
      case Content::Sparse: bytes[i] = random() % 29 == 0 ? std::uint8_t(random()) : 0; break;
      // The product is taken before the XOR: a 97-byte pattern that changes every 5000 bytes. At i
      // = 98 it is 1 * 13 ^ 0 = 13; at i = 5098 it is 54 * 13 ^ 1 = 703, which is cut to 191.
      case Content::Repeating: bytes[i] = std::uint8_t((i % 97) * 13 ^ (i / 5000)); break;
      // The literal has 30 characters, so the index 0 to 29 never reaches its closing NUL. Letters
      // are drawn one by one, which gives the letter frequencies of text but few long repeats.
      case Content::Text: bytes[i] = std::uint8_t("the strokes of a line of text "[random() % 30]); break;
    }
  }
  return bytes;
}

// The literal walk: zlib's inflate stopped at every block boundary
// (Z_BLOCK), the last header whose BFINAL bit is set, and the boundary after it.
std::optional<FinalBlock> WalkWithZlib(const Bytes& stream) {
  z_stream z{};
  // Negative window bits mean raw deflate with no zlib header, so bit 0 of the stream is the first
  // block's header and positions need no offset.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  // The output is thrown away and this buffer refilled from its start on each pass; inflate keeps
  // its own window, so matches still reach back past it.
  Bytes out(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  std::optional<FinalBlock> found;
  std::optional<std::size_t> header;
  // For raw data inflate does not stop before the first block, so that block's BFINAL bit, the
  // lowest of byte 0, is read here. Without this a stream of one block would never get a header.
  if (!stream.empty() && (stream[0] & 1)) header = 0;
  for (;;) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_BLOCK);
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    // A lack of progress with no input left means the stream is cut off. With input left, the loop
    // goes round again with fresh output room.
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    if (z.data_type & 128) {
      // The low three bits of data_type count the bits of the last consumed byte that are still
      // unused. Ten bytes consumed with 3 bits unused put the boundary at 10 * 8 - 3 = 77.
      const std::size_t bit = (stream.size() - z.avail_in) * 8 - std::size_t(z.data_type & 7);
      // The header is set only once a final block begins, so the next boundary past it is that
      // block's end. Blocks before it leave the header empty and the walk goes on.
      if (header && bit > *header) {
        found = FinalBlock{*header, bit};
        break;
      }
      // Deflate packs bits from the lowest up: bit 77 is byte 9 shifted right by 5. The range
      // check keeps a boundary at the very end of the data from reading past it.
      if (bit < stream.size() * 8 && (stream[bit >> 3] >> (bit & 7) & 1)) header = bit;
    }
  }
  inflateEnd(&z);
  return found;
}

Bytes WithLibdeflate(const Bytes& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  // Room for the worst case, so the compressor does not return 0 for want of space; the vector is
  // then cut to the size really made.
  Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

Bytes WithZlib(const Bytes& data, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  Bytes out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // One call finishes the stream because all the input is given at once and the output has at
  // least deflateBound's room.
  deflate(&z, Z_FINISH);
  const std::size_t made = std::min<std::size_t>(out.size(), z.total_out);
  deflateEnd(&z);
  return Bytes(out.begin(), out.begin() + std::ptrdiff_t(made));
}

TEST(PngDeflate, TheWalkFindsTheFinalBlockWhereZlibsInflateDoes) {
  // Every kind of block (stored, fixed, dynamic; one block and many) from
  // both libraries, with the final block ending at every bit of a byte.
  std::set<std::size_t> endBits;
  int streams = 0;
  // One finder serves all the streams, so anything it keeps from one Find must not change the
  // next.
  kit::picture::FinalBlockFinder finder;
  for (Content content : {Content::Zeros, Content::Noise, Content::Sparse, Content::Repeating, Content::Text}) {
    for (std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(300), std::size_t(5000),
                             std::size_t(70000), std::size_t(400000)}) {
      for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        // Adding the seed varies the length as well as the bytes, which helps spread the end
        // positions. Sizes above 65535 also force several blocks where the data is stored, as one
        // stored block holds no more.
        const Bytes data = Make(content, size + seed, seed);
        std::vector<Bytes> candidates;
        for (int level : {0, 1, 4, 6, 9, 12}) candidates.push_back(WithLibdeflate(data, level));
        candidates.push_back(WithZlib(data, 0, Z_DEFAULT_STRATEGY));  // stored blocks
        candidates.push_back(WithZlib(data, 6, Z_FIXED));             // fixed codes
        candidates.push_back(WithZlib(data, 1, Z_HUFFMAN_ONLY));
        for (const Bytes& stream : candidates) {
          SCOPED_TRACE(::testing::Message() << "content " << int(content) << ", " << data.size() << " bytes, a "
                                            << stream.size() << "-byte stream");
          const std::optional<FinalBlock> expected = WalkWithZlib(stream);
          ASSERT_TRUE(expected.has_value());
          FinalBlock found;
          ASSERT_TRUE(finder.Find(stream.data(), stream.size(), &found));
          EXPECT_EQ(found.header, expected->header);
          EXPECT_EQ(found.end, expected->end);
          // 0 means the block ends on a byte boundary, as stored blocks do; the other values come
          // from the Huffman-coded ones.
          endBits.insert(found.end % 8);
          ++streams;
        }
      }
    }
  }
  EXPECT_EQ(endBits.size(), 8u) << "not every bit position of the end was met in " << streams << " streams";
}

TEST(PngDeflate, TheWalkRefusesWhatIsNotAWholeStream) {
  const Bytes data = Make(Content::Text, 100000, 7);
  const Bytes stream = WithLibdeflate(data, 6);
  kit::picture::FinalBlockFinder finder;
  FinalBlock found;
  // 0x07 is a final block of type 3. In the first stored case the length is 2, so its complement
  // would be FD FF, not 00 00. In the second, FA FF does match the length 5, but only one byte
  // follows.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"the reserved block type", {0x07}},
      {"cut off", Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 2))},
      {"cut off by one byte", Bytes(stream.begin(), stream.end() - 1)},
      {"a stored block whose length's complement is wrong", {0x01, 0x02, 0x00, 0x00, 0x00, 'a', 'b'}},
      {"a stored block longer than the data", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}},
      {"bytes after the end", [&] {
         // The stream itself is whole here, so a refusal shows that Find also wants the final
         // block to end in the last byte given.
         Bytes longer = stream;
         longer.push_back(0);
         return longer;
       }()},
      {"noise", Make(Content::Noise, 4000, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(finder.Find(c.bytes.data(), c.bytes.size(), &found));
  }
}

// Strips deflated by the writer's deflater and joined as the writer joins
// them: the zlib header, each strip's data, the Adler-32 of all the bytes.
Bytes Join(const Bytes& data, const std::vector<std::size_t>& cuts, int level, bool followContent) {
  // One deflater takes the strips in order and appends to the same buffer. The cuts are rising
  // offsets from 0 to data.size(), with strip i running from cuts[i] up to cuts[i + 1].
  StripDeflater deflater(level, followContent);
  RawBuffer<std::uint8_t> stream;
  const std::uint8_t header[2] = {0x78, 0x5E};
  stream.Append(header, 2);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    // Only the last strip is flagged as such: with cuts {0, 4, 8, 13} that is i = 2, where i + 2
    // equals 4. EXPECT is used since a gtest ASSERT cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(deflater.Deflate(data.data() + cuts[i], cuts[i + 1] - cuts[i], i + 2 == cuts.size(), &stream));
  }
  // The checksum covers the bytes before deflating, across all strips, and starts from 1; zlib
  // stores it with the highest byte first.
  const std::uint32_t adler = std::uint32_t(adler32_z(1, data.data(), data.size()));
  const std::uint8_t tail[4] = {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8),
                                std::uint8_t(adler)};
  stream.Append(tail, 4);
  return Bytes(stream.data(), stream.data() + stream.size());
}

TEST(PngDeflate, JoinedStripsInflateToTheirBytesWithThreeInflaters) {
  struct Case {
    std::string name;
    Bytes data;
    std::vector<std::size_t> cuts;
    int level = 4;
    bool followContent = true;
  };
  std::vector<Case> cases;
  // The last strip takes what remains: even(300000, 70000) cuts at 0, 70000, 140000, 210000,
  // 280000 and 300000, so it has 20000 bytes. A size that divides evenly gives no empty strip, as
  // the loop stops before size.
  auto even = [](std::size_t size, std::size_t strip) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < size; at += strip) cuts.push_back(at);
    cuts.push_back(size);
    return cuts;
  };
  const Bytes text = Make(Content::Text, 600000, 1);
  cases.push_back({"one strip", text, {0, text.size()}});
  cases.push_back({"many strips", text, even(text.size(), 50001)});
  cases.push_back({"one-byte strips", Make(Content::Noise, 40, 2), even(40, 1)});
  cases.push_back({"a picture of one row (1 pixel)", Bytes{1, 10, 20, 30}, {0, 4}});
  cases.push_back({"tiny strips of a tiny picture", Make(Content::Sparse, 13, 3), {0, 4, 8, 13}});
  cases.push_back({"zeros, the deepest level", Bytes(300000, 0), even(300000, 70000)});
  // A strip of 65536 bytes is one more than a stored block can hold, so storing it takes at least
  // two blocks.
  cases.push_back({"noise, stored blocks", Make(Content::Noise, 200000, 4), even(200000, 65536)});
  cases.push_back({"sparse, levels following the content", Make(Content::Sparse, 500000, 5), even(500000, 100000)});
  cases.push_back({"repeating, at level 0", Make(Content::Repeating, 100000, 6), even(100000, 30000), 0});
  cases.push_back({"repeating, at level 12", Make(Content::Repeating, 100000, 6), even(100000, 30000), 12});
  cases.push_back({"repeating, at one level", Make(Content::Repeating, 100000, 6), even(100000, 30000), 4, false});
  // Strips whose final blocks end at every bit of a byte, fewer than 3
  // spare bits among them: strips of text of one size after another.
  {
    Case c{"strips ending at every bit", {}, {0}};
    std::set<std::size_t> ends;
    kit::picture::FinalBlockFinder finder;
    for (std::uint32_t seed = 1; ends.size() < 8 && seed < 400; ++seed) {
      const Bytes strip = Make(seed % 2 ? Content::Text : Content::Sparse, 200 + seed * 37, seed);
      // Deflated alone, at the level the case keeps by default, to learn where its final block
      // ends. An end % 8 of 6 leaves 2 spare bits in the byte, too few for the 3 bits that open
      // another block.
      const Bytes alone = WithLibdeflate(strip, 4);
      FinalBlock final;
      ASSERT_TRUE(finder.Find(alone.data(), alone.size(), &final));
      // A strip is kept only if its end position is new, so the case ends up with eight strips,
      // one for each position. The seed limit stops the search if some position never turns up,
      // and the assertion below then fails.
      if (!ends.insert(final.end % 8).second) continue;
      c.data.insert(c.data.end(), strip.begin(), strip.end());
      c.cuts.push_back(c.data.size());
    }
    ASSERT_EQ(ends.size(), 8u);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Join(c.data, c.cuts, c.level, c.followContent);
    const std::optional<Bytes> zlib = InflateWithZlib(stream, c.data.size());
    ASSERT_TRUE(zlib.has_value()) << "zlib cannot inflate it";
    EXPECT_TRUE(*zlib == c.data) << "zlib inflates other bytes";
    const std::optional<Bytes> libdeflate = InflateWithLibdeflate(stream, c.data.size());
    ASSERT_TRUE(libdeflate.has_value()) << "libdeflate cannot inflate it";
    EXPECT_TRUE(*libdeflate == c.data) << "libdeflate inflates other bytes";
    const std::optional<Bytes> isal = InflateWithIsal(stream, c.data.size());
    ASSERT_TRUE(isal.has_value()) << "ISA-L cannot inflate it";
    EXPECT_TRUE(*isal == c.data) << "ISA-L inflates other bytes";
  }
}

// Rows of 3001 bytes, zero but for the strokes of a drawing.
Bytes Drawing(bool boxes) {
  Bytes bytes(400000);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t x = i % 3001, y = i / 3001;
    // Strokes are single bytes 37 apart that move 2 to the left on each row: x = 0, 37 on row 0
    // and x = 35, 72 on row 1. Boxes are 12 bytes wide and 60 rows high, repeated every 360 bytes
    // and 90 rows, with thin diagonals of 254 outside them.
    if (!boxes) bytes[i] = (x + 2 * y) % 37 == 0 ? 255 : 0;
    else bytes[i] = x % 360 < 12 && y % 90 < 60 ? 1 : (x + y) % 97 == 0 ? 254 : 0;
  }
  return bytes;
}

TEST(PngDeflate, StripsThatDeflateFarSmallerGoDeeperAndComeOutSmaller) {
  // Strokes deflate to under a 64th (level 9) and boxes to under a 16th
  // (level 7) at level 4, and the deeper level's result is smaller; noise
  // stays at the level asked for, byte for byte.
  const struct {
    const char* name;
    Bytes data;
    // False asks for identical streams, not just for no gain.
    bool smaller;
  } cases[] = {
      {"strokes", Drawing(false), true},
      {"boxes", Drawing(true), true},
      {"noise", Make(Content::Noise, 100000, 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each drawing is one strip, so the level is chosen once for all its 400000 bytes; a 64th of
    // that is 6250 bytes and a 16th is 25000.
    const Bytes following = Join(c.data, {0, c.data.size()}, 4, true);
    const Bytes fixed = Join(c.data, {0, c.data.size()}, 4, false);
    if (c.smaller) {
      // Both streams carry the same 6 bytes of header and checksum, so the gain of more than a
      // tenth comes from the deflate data alone.
      EXPECT_LT(double(following.size()), double(fixed.size()) * 0.9);
    } else {
      EXPECT_TRUE(following == fixed);
    }
  }
}

}  // namespace
