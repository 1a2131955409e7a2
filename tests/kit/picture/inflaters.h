// SPDX-License-Identifier: MIT
// Three independent inflaters of a zlib stream: zlib's, libdeflate's and
// ISA-L's. Each gives the stream's bytes (at most `size`), or nothing when it
// refuses the stream, its Adler-32 or bytes after its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

std::optional<std::vector<std::uint8_t>> InflateWithZlib(const std::vector<std::uint8_t>& stream, std::size_t size);
std::optional<std::vector<std::uint8_t>> InflateWithLibdeflate(const std::vector<std::uint8_t>& stream,
                                                               std::size_t size);
std::optional<std::vector<std::uint8_t>> InflateWithIsal(const std::vector<std::uint8_t>& stream, std::size_t size);
