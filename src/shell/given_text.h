// SPDX-License-Identifier: MIT
// The text that `render` draws: its argument, or standard input read within bounds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "demos/demos.h"

// The most bytes a text may take on standard input: each of its 1023 UTF-16 units is at most three
// bytes of UTF-8 (a surrogate pair, two units, is four), and the line end that is dropped.
constexpr std::size_t kMaxTextBytes = 3 * std::size_t(kTextCapacity - 1) + 2;

// Reads `fd` to its end, but never more than kMaxTextBytes + 1 bytes: the reason when it cannot be
// read (closed, a folder, a read error) or holds more than a text may take, else nullopt with the
// bytes in `bytes`.
std::optional<std::string> ReadBoundedInput(int fd, std::string* bytes);

// The text `given` on the command line ("-": read from `fd`, one line end at its end dropped) as the
// program's text buffer holds it: the reason when it cannot be drawn (empty, NUL, not UTF-8, over
// 1023 units), else nullopt with the text in `text`.
std::optional<std::string> GivenText(const std::string& given, int fd, std::u16string* text);
