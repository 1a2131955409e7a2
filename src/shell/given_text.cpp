// SPDX-License-Identifier: MIT
// Reading and checking the text given to `render`.
#include "shell/given_text.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/utf.h"
#include "shell/failure_text.h"

std::optional<std::string> ReadBoundedInput(int fd, std::string* bytes) {
  bytes->clear();
  char chunk[4096];
  while (bytes->size() <= kMaxTextBytes) {
    // The one byte over the limit shows that there is more than a text may take: with 1023 units
    // the limit is 3 × 1023 + 2 = 3071, and the loop ends in InputTooLong only once 3072 bytes are
    // in. An input of exactly 3071 bytes reads on and meets its end.
    const std::size_t room = kMaxTextBytes + 1 - bytes->size();
    const ssize_t n = read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n == 0) return std::nullopt;
    if (n < 0) {
      if (errno == EINTR) continue;
      // read gives EBADF both for a closed descriptor and for one not open for reading; F_GETFD
      // fails only on the closed one.
      if (errno == EBADF)
        return TextProblemLine(fcntl(fd, F_GETFD) == -1 ? TextProblem::InputClosed : TextProblem::InputWriteOnly);
      if (errno == EISDIR) return TextProblemLine(TextProblem::InputIsAFolder);
      return TextProblemLine(TextProblem::InputUnreadable, 0, 0, errno);
    }
    bytes->append(chunk, std::size_t(n));
  }
  return TextProblemLine(TextProblem::InputTooLong);
}

std::optional<std::string> GivenText(const std::string& given, int fd, std::u16string* text) {
  std::string bytes = given;
  if (given == "-") {
    if (auto why = ReadBoundedInput(fd, &bytes)) return why;
    // The line end that `echo` and here-documents add is not part of the text.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  if (bytes.empty()) return TextProblemLine(TextProblem::Empty);
  // Looked for before the UTF-8 check, since g_utf8_validate refuses a NUL byte too and would have
  // it told as NotUtf8.
  if (bytes.find('\0') != std::string::npos) return TextProblemLine(TextProblem::HasNul);
  if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return TextProblemLine(TextProblem::NotUtf8);
  *text = kit::ToUtf16(bytes);
  if (text->size() > std::size_t(kTextCapacity - 1))
    return TextProblemLine(TextProblem::TooLong, std::size_t(g_utf8_strlen(bytes.data(), gssize(bytes.size()))),
                           text->size());
  return std::nullopt;
}
