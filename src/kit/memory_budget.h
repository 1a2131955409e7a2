// SPDX-License-Identifier: MIT
// How large a picture this process can take: what a picture costs while the
// program works on it, against the memory the process may still use.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// The most pixels a picture may have whatever the memory: pixel counts are
// kept in 32-bit integers in places (gdk-pixbuf's among them). Below it, the
// memory the process may use decides.
constexpr long long kMaxPicturePixels = INT32_MAX;

}  // namespace kit

namespace kit::picture {

// Bytes per pixel a loaded picture costs while the program works on it: its
// 32-bit pixels and about half as much again for the decoder's, the effect's
// and the encoder's buffers.
constexpr std::uint64_t kWorkingBytesPerPixel = 4 * 3 / 2;

// The memory the process may still take, in bytes: the least of the
// system's MemAvailable, the room left under every cgroup memory limit of
// the process (v2, else v1; reclaimable file cache counts as room) and under
// its address-space limit. UINT64_MAX when none is known. The environment
// variable TEXTFX_AVAILABLE_MEMORY (bytes) replaces the whole figure.
std::uint64_t AvailableMemory();

// The same from the files below `root` (a stand-in for "/": proc/meminfo,
// proc/self/cgroup, sys/fs/cgroup/...), without the environment variable
// and the address-space limit.
std::uint64_t AvailableMemoryUnder(const std::string& root);

// Whether a picture of `width` x `height` pixels may be loaded: at most
// kMaxPicturePixels, and its working size within `available` bytes.
bool PictureFits(long long width, long long height, std::uint64_t available);

// What saving a `width` x `height` picture through gdk-pixbuf's saver
// `format` (one that needs the whole picture at once: "webp", "avif", "ico",
// or another it may have) takes beyond the picture itself: the 24-bit copy
// the saver is handed (3 bytes a pixel) and the saver's own buffers, from the
// most measured by bench/kit/picture/whole_picture_save.py (its table), with
// room to spare: WebP 3 + 18 bytes a pixel and 16 MB, AVIF 3 + 24 and 32 MB.
std::uint64_t WholePictureSaveBytes(const std::string& format, long long width, long long height);

}  // namespace kit::picture
