// SPDX-License-Identifier: MIT
#include "kit/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>


namespace kit::picture {
namespace {

// The largest value, so that std::min lets any figure that could be read win over it.
constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
// cgroup v1 writes "no limit" as a number near 2^63.
constexpr std::uint64_t kNoLimitV1 = std::uint64_t(1) << 62;

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the digits after leading blanks and ignores what follows: "  16384 kB" gives 16384. Text
// without a leading number, such as "max", and a number beyond 64 bits both give nothing.
std::optional<std::uint64_t> Number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> NumberIn(const std::string& path) {
  const auto text = ReadText(path);
  return text ? Number(*text) : std::nullopt;
}

// The value of the line "`key` value" (or "`key`: value") in `text`.
std::optional<std::uint64_t> Field(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A line that is the key alone is passed over too, so `rest` below has a first character to
    // test.
    if (line.compare(0, key.size(), key) != 0 || line.size() == key.size()) continue;
    std::string_view rest(line);
    rest.remove_prefix(key.size());
    // The character after the key must be a colon or a space; otherwise the line belongs to a
    // longer name that merely starts the same way.
    if (rest.front() == ':') rest.remove_prefix(1);
    else if (rest.front() != ' ') continue;
    return Number(rest);
  }
  return std::nullopt;
}

// The added "/." resolves only when the path is a folder, so a plain file of that name gives
// false.
bool IsFolder(const std::string& path) { return access((path + "/.").c_str(), F_OK) == 0; }

// The room under the limits of the cgroup at `folder` and of every cgroup
// above it up to `mount`.
struct CgroupFiles {
  const char* limit;
  const char* usage;
  const char* inactiveFile;  // the reclaimable file cache, in memory.stat
  bool v2;
};

// The tightest level wins. With a limit of 1000, a usage of 700 and 200 of it reclaimable, a
// folder has 500 left; if its parent has only 300 left, the result is 300. A level without a
// readable limit is skipped, and kUnknown comes back when no level has one.
std::uint64_t RoomUnder(const std::string& mount, std::string folder, const CgroupFiles& files) {
  std::uint64_t room = kUnknown;
  for (;;) {
    const auto limitText = ReadText(folder + "/" + files.limit);
    const auto limit = limitText ? Number(*limitText) : std::nullopt;  // v2 "max": none
    if (limit && (files.v2 || *limit < kNoLimitV1)) {
      const std::uint64_t usage = NumberIn(folder + "/" + files.usage).value_or(0);
      const auto stat = ReadText(folder + "/memory.stat");
      const std::uint64_t reclaimable = stat ? Field(*stat, files.inactiveFile).value_or(0) : 0;
      // The two figures come from separate reads and need not agree; an unsigned subtraction below
      // zero would turn into a huge usage.
      const std::uint64_t used = usage > reclaimable ? usage - reclaimable : 0;
      room = std::min(room, *limit > used ? *limit - used : 0);
    }
    // Goes from mount/a/b to mount/a to the mount, which is still measured before the loop ends.
    // This relies on `folder` starting with `mount` and having no trailing slash, as CgroupFolder
    // returns it.
    if (folder.size() <= mount.size()) break;
    folder.resize(folder.rfind('/'));
  }
  return room;
}

// The folder of the process's cgroup under `mount`; the mount itself when
// the path is not there (a container that sees its own cgroup as the root).
std::string CgroupFolder(const std::string& mount, const std::string& path) {
  std::string folder = mount + (path == "/" ? "" : path);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return IsFolder(folder) ? folder : mount;
}

std::uint64_t CgroupRoom(const std::string& root) {
  const auto cgroups = ReadText(root + "/proc/self/cgroup");
  if (!cgroups) return kUnknown;
  std::optional<std::string> v2Path, v1Path;
  std::istringstream lines(*cgroups);
  for (std::string line; std::getline(lines, line);) {
    // hierarchy:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    // Commas at both ends let ",memory," match a whole controller name wherever it stands in the
    // list. The v2 line, "0::/path", has no controllers and so leaves just the two commas.
    std::string controllers(1, ',');
    controllers.append(line, first + 1, second - first - 1).push_back(',');
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.size() == 2) v2Path = path;
    else if (controllers.find(",memory,") != std::string::npos) v1Path = path;
  }
  const std::string v2Mount = root + "/sys/fs/cgroup";
  // Both kinds of line may be present. The v2 path counts only if the mount itself is a v2
  // hierarchy; otherwise the v1 memory controller is tried.
  if (v2Path && access((v2Mount + "/cgroup.controllers").c_str(), F_OK) == 0) {
    return RoomUnder(v2Mount, CgroupFolder(v2Mount, *v2Path),
                     {"memory.max", "memory.current", "inactive_file", true});
  }
  const std::string v1Mount = root + "/sys/fs/cgroup/memory";
  if (v1Path && IsFolder(v1Mount)) {
    return RoomUnder(v1Mount, CgroupFolder(v1Mount, *v1Path),
                     {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file", false});
  }
  return kUnknown;
}

// The process's own address space limit less what it has mapped already. VmSize is in kB, hence
// the 1024; if it cannot be read, the whole limit counts as room.
std::uint64_t AddressSpaceRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  const auto status = ReadText("/proc/self/status");
  const std::uint64_t used = status ? Field(*status, "VmSize").value_or(0) * 1024 : 0;
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::uint64_t AvailableMemoryUnder(const std::string& root) {
  std::uint64_t room = kUnknown;
  if (const auto meminfo = ReadText(root + "/proc/meminfo"))
    if (const auto kb = Field(*meminfo, "MemAvailable")) room = *kb * 1024;
  return std::min(room, CgroupRoom(root));
}

std::uint64_t AvailableMemory() {
  // A number given here, in bytes, replaces every measurement; text that does not start with one
  // is ignored.
  if (const char* given = std::getenv("TEXTFX_AVAILABLE_MEMORY"))
    if (const auto bytes = Number(given)) return *bytes;
  return std::min(AvailableMemoryUnder(""), AddressSpaceRoom());
}

bool PictureFits(long long width, long long height, std::uint64_t available) {
  if (width <= 0 || height <= 0 || width > kMaxPicturePixels || height > kMaxPicturePixels) return false;
  const long long pixels = width * height;  // both at most 2^31: no overflow
  if (pixels > kMaxPicturePixels) return false;
  // Dividing the budget instead of multiplying the pixels leaves nothing to overflow.
  return std::uint64_t(pixels) <= available / kWorkingBytesPerPixel;
}

std::uint64_t WholePictureSaveBytes(const std::string& format, long long width, long long height) {
  struct Need {
    const char* format;
    std::uint64_t perPixel, fixed;
  };
  constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
  static constexpr Need kNeeds[] = {{"webp", 3 + 18, 16 * kMiB}, {"avif", 3 + 24, 32 * kMiB}, {"ico", 3 + 5, 1 * kMiB}};
  // A format not in the table gets the same figures as avif, the highest listed.
  Need need{"", 3 + 24, 32 * kMiB};
  for (const Need& known : kNeeds)
    if (format == known.format) need = known;
  const std::uint64_t pixels = std::uint64_t(std::max(0LL, width)) * std::uint64_t(std::max(0LL, height));
  // Tests by division that the sum below fits in 64 bits; a need beyond that is reported as the
  // maximum. For scale, a webp of 1000 x 1000 needs 21 * 1000000 + 16777216 = 37777216 bytes.
  if (pixels > (UINT64_MAX - need.fixed) / need.perPixel) return UINT64_MAX;
  return need.fixed + need.perPixel * pixels;
}

}  // namespace kit::picture
