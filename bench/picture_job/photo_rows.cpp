// SPDX-License-Identifier: MIT
// A photo-like picture of any size as a binary PPM on standard output, a row at
// a time (for cjpeg, which reads it as it comes): smooth colour fields crossed
// with grain, detail for the entropy coder without the memory a picture of a
// gigapixel would take to make whole.
//   photo_rows WIDTH HEIGHT | cjpeg -quality 90 > photo.jpg
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const long width = std::atol(argv[1]), height = std::atol(argv[2]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "%s: a size must be above 0\n", argv[0]);
    return 2;
  }
  std::printf("P6\n%ld %ld\n255\n", width, height);
  std::vector<unsigned char> row(std::size_t(width) * 3);
  std::uint32_t seed = 11;
  for (long y = 0; y < height; ++y) {
    const double v = double(y) / double(height);
    for (long x = 0; x < width; ++x) {
      const double u = double(x) / double(width);
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 27) - 16;  // -16 .. 15
      const double field = std::sin(u * 9.0 + std::cos(v * 7.0) * 2.0) * std::cos(v * 11.0 - u * 3.0);
      auto channel = [&](double base) { return (unsigned char)std::clamp(int(base) + grain, 0, 255); };
      unsigned char* p = &row[std::size_t(x) * 3];
      p[0] = channel(128 + 100 * field);
      p[1] = channel(40 + 170 * v + 30 * field);
      p[2] = channel(60 + 150 * u - 40 * field);
    }
    if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
