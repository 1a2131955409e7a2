// SPDX-License-Identifier: MIT
// A file's bytes held in memory: read again by the held name they are the
// bytes of the moment they were read, whatever becomes of the file; what
// cannot be read is refused as the picture load refuses it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kit/held_file.h"
#include "kit/picture/picture_fixtures.h"
#include "kit/utf.h"

namespace {

using fixtures::ReadFile;
using fixtures::TempDir;
using fixtures::Utf16;
using fixtures::WriteFile;

// Fills a buffer with a pattern that does not repeat every 256 bytes: the i / 251 term shifts it
// by one each 251 bytes. Byte 0 is 0, byte 256 is 1 and the byte at 1 MB is 81, so a block that is
// lost, doubled or put in the wrong place changes the comparison.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 131 + i / 251);
  return bytes;
}

TEST(HeldFile, KeepsTheBytesItReadWhateverBecomesOfTheFile) {
  TempDir dir;
  // Empty, small, and over the copy's 1 MB buffer.
  for (const std::size_t size : {std::size_t(0), std::size_t(5), (std::size_t(3) << 20) + 17}) {
    for (const char* change : {"removed", "rewritten", "cut short"}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + change);
      const std::string path = dir / "file.bin", original = Bytes(size);
      ASSERT_TRUE(WriteFile(path, original));
      auto held = kit::HeldFile::Read(Utf16(path).c_str());
      ASSERT_TRUE(held);
      ASSERT_TRUE(held.value().held());
      EXPECT_EQ(held.value().size(), size);
      // Compared through std::string because `change` is a pointer, and == on two pointers would
      // compare addresses, not text.
      if (change == std::string("removed")) {
        ASSERT_EQ(unlink(path.c_str()), 0);
      } else if (change == std::string("rewritten")) {
        ASSERT_TRUE(WriteFile(path, "other bytes"));
      } else {
        // Half the size: 5 bytes become 2, while the empty file stays as it is.
        ASSERT_EQ(truncate(path.c_str(), off_t(size / 2)), 0);
      }
      const std::string native = kit::ToUtf8(held.value().path());
      EXPECT_TRUE(ReadFile(native) == original) << "the held bytes changed";
      // Nothing may write the held bytes.
      const int fd = open(native.c_str(), O_WRONLY | O_CLOEXEC);
      // Either refusal passes, at the open or at the write; only a byte that goes through fails
      // the test.
      if (fd >= 0) {
        EXPECT_LT(write(fd, "x", 1), 0);
        close(fd);
      }
      // Clears the name for the next round. After "removed" it is already gone, so the result is
      // not looked at.
      unlink(path.c_str());
    }
  }
}

TEST(HeldFile, TheHeldNameGoesWithTheObject) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "a", "abc"));
  // Declared outside the block so that the name can still be tried once its object is gone.
  std::string native;
  {
    auto held = kit::HeldFile::Read(Utf16(dir / "a").c_str());
    ASSERT_TRUE(held && held.value().held());
    native = kit::ToUtf8(held.value().path());
    kit::HeldFile moved = held.release_value();
    EXPECT_EQ(ReadFile(native), "abc") << "a move keeps the bytes";
  }
  struct stat info;
  // The name may be gone or may by now lead to something else; only a regular file counts as the
  // bytes still being there. `info` is read only when stat succeeded.
  EXPECT_TRUE(stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) << native << " still names the bytes";
}

// Opening a FIFO for reading normally blocks until a writer comes, so a read that waited on it
// would hang here rather than fail.
TEST(HeldFile, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::u16string path;
    kit::ErrorKind kind;
  } cases[] = {
      {"missing", Utf16(dir / "missing"), kit::ErrorKind::NotFound},
      {"a FIFO with no writer", Utf16(dir / "pipe"), kit::ErrorKind::NotAFile},
      {"a folder", Utf16(dir / "folder"), kit::ErrorKind::IsAFolder},
      {"a lone surrogate", u"/tmp/\xD800.png", kit::ErrorKind::NotUnicode},
      {"no name", u"", kit::ErrorKind::BadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = kit::HeldFile::Read(c.path.c_str());
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().kind, c.kind);
  }
}

}  // namespace
