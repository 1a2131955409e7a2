// SPDX-License-Identifier: MIT
// Saving pictures: the file name's extension chooses the format's writer in
// the formats table, the rows go into a hidden file beside the one saved, and
// an old file is replaced only once the new one is safely on disk; or the rows
// go out to a descriptor as they are encoded.
#include "kit/image.h"
#include "kit/memory_budget.h"
#include "kit/native_path.h"
#include "kit/pending_file.h"
#include "kit/picture/file_output.h"
#include "kit/picture/formats.h"
#include "kit/picture/out_of_memory.h"
#include "kit/picture/picture.h"
#include "kit/utf.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {
namespace {

using picture::FileError;

constexpr std::size_t kMaxExtension = 4;


// The text after the last '.' of the file name (the part after the last '/'),
// or nothing when the name has no '.'.
std::optional<std::u16string_view> ExtensionOf(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'/');
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

using picture::Format;

// The format written with `extension`, if its writer is on the machine.
ErrorOr<const Format*> WrittenWith(std::u16string_view extension) {
  const Format* format = picture::WrittenFormatWithExtension(ToUtf8(extension));
  if (!format) return Error::From(ErrorKind::UnknownExtension);
  if (!picture::WriterInstalled(*format)) {
    Error missing = Error::From(ErrorKind::NoWriter);
    missing.format = format->name;
    return missing;
  }
  return format;
}

// `format`, unless `settings` ask for a quality it does not take.
ErrorOr<const Format*> WithQuality(ErrorOr<const Format*> format, const SaveSettings& settings) {
  if (!format || settings.quality == 0) return format;
  if (!format.value()->takesQuality) {
    std::string takers;
    for (const Format& candidate : picture::Formats())
      if (candidate.takesQuality) takers += (takers.empty() ? "" : " and ") + std::string(candidate.title);
    return Error::From(ErrorKind::BadRequest, "only " + takers + " take a quality");
  }
  if (settings.quality < 1 || settings.quality > 100)
    return Error::From(ErrorKind::BadRequest, "a quality is 1 to 100");
  return format;
}

// The format of the extension of `path`, or the one `settings` name, or why
// there is none.
ErrorOr<const Format*> FormatForName(LPCWSTR path, const SaveSettings& settings = {}) {
  if (!settings.format.empty()) {
    if (settings.descriptor < 0 && (!path || !*path)) return Error::From(ErrorKind::NothingToSave);
    const std::u16string_view format = settings.format;
    if (format.size() > kMaxExtension)
      return Error::From(ErrorKind::ExtensionTooLong);
    return WithQuality(WrittenWith(format), settings);
  }
  if (!path || !*path) return Error::From(ErrorKind::NothingToSave);
  // A folder's name may look like a file's ("photos.png/"): say what it is.
  struct stat st;
  if (const auto native = NativePath(path); native && stat(native->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Error::From(ErrorKind::IsAFolder);
  const auto extension = ExtensionOf(path);
  if (!extension || extension->empty())
    return Error::From(ErrorKind::NoExtension);
  if (extension->size() > kMaxExtension) return Error::From(ErrorKind::ExtensionTooLong);
  return WithQuality(WrittenWith(*extension), settings);
}

// The widest and highest picture a format holds, where its encoder refuses
// more only once the pixels are in: told before any file is touched.
ErrorOr<void> CheckFormatSize(const Format& format, int width, int height) {
  if (format.mostPixels == 0 || (width <= format.mostPixels && height <= format.mostPixels)) return {};
  return Error::OverLimit(format.name, format.mostPixels, {});
}

// The file a save replaces or creates, as found before the save begins. A
// symbolic link stays: the file it points at is the one replaced.
struct SavedFile {
  std::string path;    // the file itself, links followed
  std::string folder;  // where the temporary file goes, so that the rename stays on one file system
  bool exists = false;
  struct stat old {};  // the file being replaced, when it exists
};

ErrorOr<SavedFile> FindSavedFile(const std::string& path) {
  SavedFile file;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return FileError(errno);
    file.path = path;
  } else if (S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    // A link that leads nowhere is told by where it stops (no such folder, ...).
    if (!resolved) return FileError(errno);
    file.path = resolved;
    std::free(resolved);
    if (stat(file.path.c_str(), &st) != 0) return FileError(errno);
    file.exists = true;
  } else {
    file.path = path;
    file.exists = true;
  }
  if (file.exists) {
    file.old = st;
    if (S_ISDIR(st.st_mode)) return Error::From(ErrorKind::IsAFolder);
    if (!S_ISREG(st.st_mode)) return Error::From(ErrorKind::NotAFile);
    // Renaming over a file needs only the folder's permission; we replace no
    // file that we could not have written.
    if (access(file.path.c_str(), W_OK) != 0) return FileError(errno);
  }
  const std::size_t slash = file.path.rfind('/');
  file.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.path.substr(0, slash);
  return file;
}

// Why no file could be made in `folder`: ENOENT where the folder is there is a
// file system that makes no files (/proc), not a missing folder.
Error CreateError(int error, const std::string& folder) {
  struct stat st;
  if (error == ENOENT && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Error::From(ErrorKind::WriteFailed, std::strerror(error));
  return FileError(error);
}

// A new file in the saved file's folder that goes away unless it is kept,
// also when the process ends while it is being written. It has no name until
// it is complete where the file system allows, a hidden one elsewhere.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
  }

  // Created with 0666 so that the umask decides, as for any new file.
  ErrorOr<void> Create(const std::string& folder) {
    fd_ = PendingFile::CreateNameless(folder, O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      nameless_ = true;
      return {};
    }
    if (errno != EOPNOTSUPP) return CreateError(errno, folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = file_.Create(HiddenName(folder), O_WRONLY | O_CLOEXEC, 0666);
      if (fd_ >= 0) return {};
      if (errno != EEXIST) break;
    }
    return CreateError(errno, folder);
  }

  // Gives the file the old one's owner (where we may) and permissions.
  void TakeOver(const struct stat& old) {
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Not ours to give away: the file stays ours.
    }
    fchmod(fd_, old.st_mode & 0777);
  }

  // Flushes the file to disk and renames it over `path`. A nameless file
  // gets its hidden name first: a rename cannot take a file without one.
  ErrorOr<void> Commit(const std::string& path, const std::string& folder) {
    if (fsync(fd_) != 0) return FileError(errno);
    if (nameless_) {
      bool linked = false;
      for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        linked = file_.Link(fd_, HiddenName(folder));
        if (!linked && errno != EEXIST) break;
      }
      if (!linked) return FileError(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return FileError(errno);
    if (!file_.RenameTo(path)) return FileError(errno);
    // Make the rename itself durable; the data already is.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return {};
  }

  // Removes the file now.
  void Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    file_.Remove();
  }

  int fd() const { return fd_; }

 private:
  static std::string HiddenName(const std::string& folder) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
    return folder + "/.textfx-save-" + suffix;
  }

  int fd_ = -1;
  bool nameless_ = false;
  PendingFile file_;
};

// The picture's rows through an encoder into the temporary file, renamed over
// the saved file at the end. Any failure removes the temporary file at once.
class AtomicPictureFile final : public PictureFile {
 public:
  AtomicPictureFile(SavedFile saved, int height, int quality)
      : saved_(std::move(saved)), height_(height), quality_(quality) {}

  ErrorOr<void> Open(const Format& format, int width) {
    if (auto created = temporary_.Create(saved_.folder); !created) return created;
    if (saved_.exists) temporary_.TakeOver(saved_.old);
    auto writer = format.writer(temporary_.fd(), width, height_, quality_);
    if (!writer) return Abandon(writer.release_error());
    writer_ = writer.release_value();
    return {};
  }

  ErrorOr<void> Write(const picture::Strip& strip) override {
    if (failure_) return *failure_;
    if (strip.rows < 0 || strip.rows > height_ - rows_ || (strip.rows > 0 && !strip.pixels))
      return Abandon(Error::From(ErrorKind::BadRequest, "rows beyond the picture's height"));
    if (auto written = picture::OutOfMemoryTold([&] { return writer_->Write(strip); }); !written) return Abandon(written.release_error());
    rows_ += strip.rows;
    return {};
  }

  ErrorOr<void> Commit() override {
    if (failure_) return *failure_;
    if (rows_ != height_) return Abandon(Error::From(ErrorKind::BadRequest, "the picture's rows are not all there"));
    if (auto finished = picture::OutOfMemoryTold([&] { return writer_->Finish(); }); !finished) return Abandon(finished.release_error());
    writer_.reset();
    if (auto committed = temporary_.Commit(saved_.path, saved_.folder); !committed)
      return Abandon(committed.release_error());
    failure_ = Error::From(ErrorKind::BadRequest, "the file is already saved");
    return {};
  }

 private:
  // Drops the writer and the temporary file, and keeps `error` for what follows.
  Error Abandon(Error error) {
    writer_.reset();
    temporary_.Discard();
    failure_ = error;
    return error;
  }

  SavedFile saved_;
  int height_, quality_;
  int rows_ = 0;
  TemporaryFile temporary_;
  std::unique_ptr<picture::StripWriter> writer_;
  std::optional<Error> failure_;
};

// Bytes copied out of a temporary file at a time.
constexpr std::size_t kCopyBytes = std::size_t(1) << 20;

// A file without a name in the temporary folder: nothing is left behind,
// however the process ends.
std::string TemporaryFolder() {
  const char* given = std::getenv("TMPDIR");
  return given && *given ? given : "/tmp";
}

// A failure of the temporary file in `folder`, which is named: the user gave
// no name but the output's.
Error InTemporaryFolder(Error error, const std::string& folder) {
  error.place = folder;
  return error;
}

ErrorOr<int> OpenUnnamedFile(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) return InTemporaryFolder(FileError(errno), folder);
  return fd;
}

// The picture's rows through an encoder into a descriptor the caller owns
// (standard output), as they are made. An encoder that goes back in its file
// writes an unnamed temporary file instead, copied out once it is whole.
// Nothing is removed on a failure: what went out is gone.
class StreamPictureFile final : public PictureFile {
 public:
  StreamPictureFile(int descriptor, int height) : descriptor_(descriptor), height_(height) {}
  ~StreamPictureFile() override {
    writer_.reset();
    if (spool_ >= 0) close(spool_);
  }
  StreamPictureFile(const StreamPictureFile&) = delete;
  StreamPictureFile& operator=(const StreamPictureFile&) = delete;

  ErrorOr<void> Open(const Format& format, int width, int quality) {
    int fd = descriptor_;
    if (format.writeSeeks) {
      folder_ = TemporaryFolder();
      auto spool = OpenUnnamedFile(folder_);
      if (!spool) return spool.release_error();
      fd = spool_ = spool.value();
    }
    auto writer = format.writer(fd, width, height_, quality);
    if (!writer) return Spooled(writer.release_error());
    writer_ = writer.release_value();
    return {};
  }

  ErrorOr<void> Write(const picture::Strip& strip) override {
    if (failure_) return *failure_;
    if (strip.rows < 0 || strip.rows > height_ - rows_ || (strip.rows > 0 && !strip.pixels))
      return Stop(Error::From(ErrorKind::BadRequest, "rows beyond the picture's height"));
    if (auto written = picture::OutOfMemoryTold([&] { return writer_->Write(strip); }); !written)
      return Stop(Spooled(written.release_error()));
    rows_ += strip.rows;
    return {};
  }

  ErrorOr<void> Commit() override {
    if (failure_) return *failure_;
    if (rows_ != height_) return Stop(Error::From(ErrorKind::BadRequest, "the picture's rows are not all there"));
    if (auto finished = picture::OutOfMemoryTold([&] { return writer_->Finish(); }); !finished)
      return Stop(Spooled(finished.release_error()));
    writer_.reset();
    if (spool_ >= 0)
      if (auto copied = picture::OutOfMemoryTold([&] { return CopyOut(); }); !copied) return Stop(copied.release_error());
    failure_ = Error::From(ErrorKind::BadRequest, "the picture is already written");
    return {};
  }

 private:
  ErrorOr<void> CopyOut() {
    // In the kernel where it can (a pipe, a plain file), through a buffer
    // where it cannot (a file opened to append).
    off_t at = 0;
    for (;;) {
      const ssize_t n = sendfile(descriptor_, spool_, &at, kCopyBytes);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return {};
      if (n < 0) {
        if (errno == EINVAL || errno == ENOSYS) break;
        return FileError(errno);
      }
    }
    if (lseek(spool_, at, SEEK_SET) != at) return FileError(errno);
    std::vector<char> buffer(kCopyBytes);
    for (;;) {
      const ssize_t n = read(spool_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FileError(errno);
      if (n == 0) return {};
      if (auto written = picture::WriteAll(descriptor_, buffer.data(), std::size_t(n)); !written) return written;
    }
  }

  Error Stop(Error error) {
    writer_.reset();
    failure_ = error;
    return error;
  }

  // A file system's failure while the encoder writes the temporary file is
  // that folder's, not the output's.
  Error Spooled(Error error) const {
    if (spool_ < 0 || (error.kind == ErrorKind::OutOfMemory || error.kind == ErrorKind::BadRequest)) return error;
    return InTemporaryFolder(std::move(error), folder_);
  }

  int descriptor_, height_;
  int rows_ = 0;
  int spool_ = -1;
  std::string folder_;  // the temporary file's
  std::unique_ptr<picture::StripWriter> writer_;
  std::optional<Error> failure_;
};

// Whole megabytes, rounded up.
long long Megabytes(std::uint64_t bytes) { return static_cast<long long>((bytes >> 20) + ((bytes & ((1 << 20) - 1)) != 0)); }

// Rows handed to a picture file at a time when the whole image is at hand.
constexpr int kSaveStripRows = 64;

ErrorOr<std::unique_ptr<PictureFile>> CreateFile(LPCWSTR path, int width, int height, const SaveSettings& settings) {
  auto named = FormatForName(path, settings);
  if (!named) return named.release_error();
  const Format& format = *named.value();
  if (width <= 0 || height <= 0) return Error::From(ErrorKind::NothingToSave);
  if (auto fits = CheckFormatSize(format, width, height); !fits) return fits.release_error();
  if (!format.writesStrips) {
    // The savers that need the whole picture start only where they fit.
    const std::uint64_t need = picture::WholePictureSaveBytes(format.pixbufName, width, height);
    const std::uint64_t available = picture::AvailableMemory();
    if (need > available)
      return Error::From(ErrorKind::TooLargeToSave).With(Megabytes(need), Megabytes(available));
  }
  if (settings.descriptor >= 0) {
    auto stream = std::make_unique<StreamPictureFile>(settings.descriptor, height);
    if (auto opened = stream->Open(format, width, settings.quality); !opened) return opened.release_error();
    return std::unique_ptr<PictureFile>(std::move(stream));
  }
  const auto native = NativePath(path);
  if (!native) return Error::From(ErrorKind::NotUnicode);
  auto saved = FindSavedFile(*native);
  if (!saved) return saved.release_error();
  auto file = std::make_unique<AtomicPictureFile>(saved.release_value(), height, settings.quality);
  if (auto opened = file->Open(format, width); !opened) return opened.release_error();
  return std::unique_ptr<PictureFile>(std::move(file));
}

ErrorOr<void> Save(LPCWSTR path, const IMAGE* image, const SaveSettings& settings) {
  if (!image || !image->pixels()) return Error::From(ErrorKind::NothingToSave);
  auto created = CreatePictureFile(path, image->width(), image->height(), settings);
  if (!created) return created.release_error();
  PictureFile& file = *created.value();
  for (int y = 0; y < image->height(); y += kSaveStripRows) {
    const picture::Strip strip{image->row(y), image->width(), std::min(kSaveStripRows, image->height() - y)};
    if (auto written = file.Write(strip); !written) return written;
  }
  return file.Commit();
}

}  // namespace

PictureFile::~PictureFile() = default;

ErrorOr<void> CheckPictureName(LPCWSTR path, const SaveSettings& settings) {
  auto format = FormatForName(path, settings);
  if (!format) return format.release_error();
  return {};
}

bool SavesByStrips(LPCWSTR path, const SaveSettings& settings) {
  auto format = FormatForName(path, settings);
  return format && format.value()->writesStrips;
}

ErrorOr<std::unique_ptr<PictureFile>> CreatePictureFile(LPCWSTR path, int width, int height,
                                                        const SaveSettings& settings) {
  return picture::OutOfMemoryTold([&] { return CreateFile(path, width, height, settings); });
}

ErrorOr<void> SavePicture(LPCWSTR path, const IMAGE* image, const SaveSettings& settings) {
  return picture::OutOfMemoryTold([&] { return Save(path, image, settings); });
}

}  // namespace kit
