// SPDX-License-Identifier: MIT
// Reading and checking the text given to `render`.
#include "shell/given_text.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/utf.h"

// Returns the reason as soon as reading fails, or nullopt at end of input. Leaving the loop is
// itself the failure for length, as it takes one byte more than allowed: 3072 against 3 * 1023 + 2
// = 3071.
std::optional<std::string> ReadBoundedInput(int fd, std::string* bytes) {
  bytes->clear();
  char chunk[4096];
  while (bytes->size() <= kMaxTextBytes) {
    const std::size_t room = kMaxTextBytes + 1 - bytes->size();
    const ssize_t n = read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n == 0) return std::nullopt;
    if (n < 0) {
      // A signal that arrives before any data loses nothing, so the read is simply tried again.
      if (errno == EINTR) continue;
      // EBADF covers both a closed descriptor and one opened for writing only; F_GETFD fails just
      // for the closed one, which tells them apart.
      if (errno == EBADF)
        return fcntl(fd, F_GETFD) == -1 ? "无法读取标准输入：标准输入已关闭" : "无法读取标准输入：标准输入只能写入";
      if (errno == EISDIR) return "无法读取标准输入：标准输入是文件夹";
      return std::string("无法读取标准输入（") + std::strerror(errno) + "）";
    }
    bytes->append(chunk, std::size_t(n));
  }
  return "文字太长：标准输入超过 " + std::to_string(kMaxTextBytes) + " 个字节，最多 " +
         std::to_string(kTextCapacity - 1) + " 个 UTF-16 单元";
}

std::optional<std::string> GivenText(const std::string& given, int fd, std::u16string* text) {
  std::string bytes = given;
  if (given == "-") {
    if (auto why = ReadBoundedInput(fd, &bytes)) return why;
    // The line end that `echo` and here-documents add is not part of the text.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    // Tested after the newline, so "abc\r\n" becomes "abc"; of two trailing newlines the first
    // stays.
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  if (bytes.empty()) return "文字是空的";
  if (bytes.find('\0') != std::string::npos) return "文字中含有 NUL 字符";
  if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return "文字不是有效的 UTF-8";
  *text = kit::ToUtf16(bytes);
  // The byte bound alone is not enough: 3071 ASCII bytes pass it but make 3071 units.
  if (text->size() > std::size_t(kTextCapacity - 1))
    return "文字太长：" + std::to_string(text->size()) + " 个 UTF-16 单元，最多 " + std::to_string(kTextCapacity - 1) +
           " 个";
  return std::nullopt;
}
