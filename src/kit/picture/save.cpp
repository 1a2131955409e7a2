// Saving pictures: the file name's extension chooses the encoder, and an old
// file is replaced only once the new one is safely on disk.
// The Win32 names before GLib's, which defines TRUE and FALSE as macros.
#include "kit/image.h"
#include "kit/pending_file.h"
#include "kit/picture/gobject_ref.h"
#include "kit/picture/native_path.h"
#include "kit/picture/picture.h"
#include "kit/picture/byte_order.h"
#include "kit/picture/png_writer.h"
#include "kit/utf.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace kit {
namespace {

using picture::ErrnoText;
using picture::Fail;
using picture::Ref;

constexpr std::size_t kMaxExtension = 4;

// What the system's `error` means to the user.
SaveResult FileSystemFailure(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return SaveResult::NoPermission;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return SaveResult::NoRoom;
  return SaveResult::WriteFailed;
}

SaveResult Refuse(std::string* error, SaveResult result, std::string reason) {
  if (error) *error = std::move(reason);
  return result;
}

// The text after the last '.' of the file name (the part after the last '/'),
// or nothing when the name has no '.'.
std::optional<std::u16string_view> ExtensionOf(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'/');
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

// The first writable gdk-pixbuf format, in gdk-pixbuf's own order, that lists
// `extension` as a whole, regardless of case; "" when none does.
std::string EncoderFor(std::u16string_view extension) {
  const std::string wanted = ToUtf8(extension);
  std::string name;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* l = formats; l && name.empty(); l = l->next) {
    auto* format = static_cast<GdkPixbufFormat*>(l->data);
    if (!gdk_pixbuf_format_is_writable(format) || gdk_pixbuf_format_is_disabled(format)) continue;
    gchar** extensions = gdk_pixbuf_format_get_extensions(format);
    for (gchar** e = extensions; *e && name.empty(); ++e) {
      if (g_ascii_strcasecmp(*e, wanted.c_str()) == 0) {
        gchar* formatName = gdk_pixbuf_format_get_name(format);
        name = formatName;
        g_free(formatName);
      }
    }
    g_strfreev(extensions);
  }
  g_slist_free(formats);
  return name;
}

// The encoder for the extension of `path`, or why there is none.
SaveResult EncoderForName(LPCWSTR path, std::string* encoder, std::string* error) {
  if (!path || !*path) return Refuse(error, SaveResult::NothingToSave, "no file name");
  const auto extension = ExtensionOf(path);
  if (!extension || extension->empty()) return Refuse(error, SaveResult::NoExtension, "the file name has no extension");
  if (extension->size() > kMaxExtension)
    return Refuse(error, SaveResult::ExtensionTooLong,
                  "the extension ." + ToUtf8(*extension) + " is longer than any the program knows");
  *encoder = EncoderFor(*extension);
  if (encoder->empty())
    return Refuse(error, SaveResult::UnknownExtension, "no encoder writes ." + ToUtf8(*extension) + " files");
  return SaveResult::Saved;
}

// The file that a save to `path` replaces or creates. A symbolic link stays:
// the file it points at is the one replaced.
struct Target {
  std::string path;
  std::string folder;
  bool exists = false;
  struct stat st {};
};

bool FindTarget(const std::string& path, Target* target, std::string* error, SaveResult* why) {
  *why = SaveResult::WriteFailed;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    *why = FileSystemFailure(errno);
    if (errno != ENOENT) return Fail(error, ErrnoText(path));
    target->path = path;
  } else if (S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return Fail(error, ErrnoText(path + ": the link leads nowhere"));
    target->path = resolved;
    std::free(resolved);
    if (stat(target->path.c_str(), &st) != 0) {
      *why = FileSystemFailure(errno);
      return Fail(error, ErrnoText(path));
    }
    target->exists = true;
  } else {
    target->path = path;
    target->exists = true;
  }
  if (target->exists) {
    target->st = st;
    if (!S_ISREG(st.st_mode)) {
      *why = SaveResult::NotAFile;
      return Fail(error, path + ": not a regular file");
    }
    // Renaming over a file needs only the folder's permission; we replace no
    // file that we could not have written.
    if (access(target->path.c_str(), W_OK) != 0) {
      *why = FileSystemFailure(errno);
      return Fail(error, ErrnoText(path));
    }
  }
  const std::size_t slash = target->path.rfind('/');
  target->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target->path.substr(0, slash);
  return true;
}

// A new file in the target's folder that goes away unless it is kept, also
// when the process ends while it is being written.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
  }

  // Created with 0666 so that the umask decides, as for any new file.
  bool Create(const std::string& folder, std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
      const std::string path = folder + "/.textfx-save-" + suffix;
      fd_ = file_.Create(path, O_WRONLY | O_CLOEXEC, 0666);
      if (fd_ >= 0) return true;
      if (errno != EEXIST) break;
    }
    return Fail(error, ErrnoText("cannot create a file in " + folder));
  }

  // Gives the file the old one's owner (where we may) and permissions.
  void TakeOver(const struct stat& old) {
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Not ours to give away: the file stays ours.
    }
    fchmod(fd_, old.st_mode & 0777);
  }

  // Flushes the file to disk and renames it over `target`.
  bool Commit(const std::string& target, const std::string& folder, std::string* error) {
    if (fsync(fd_) != 0) return Fail(error, ErrnoText("fsync"));
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return Fail(error, ErrnoText("close"));
    if (!file_.RenameTo(target)) return Fail(error, ErrnoText(target));
    // Make the rename itself durable; the data already is.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return true;
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  PendingFile file_;
};

// Where an encoder's bytes go, and the system's reason when they could not.
struct FileWrite {
  int fd = -1;
  int error = 0;
};

gboolean WriteToFile(const gchar* data, gsize size, GError** error, gpointer writePointer) {
  auto* file = static_cast<FileWrite*>(writePointer);
  while (size > 0) {
    const ssize_t n = write(file->fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file->error = errno;
      g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(errno), std::strerror(errno));
      return FALSE;
    }
    data += n;
    size -= std::size_t(n);
  }
  return TRUE;
}

// The image as 24-bit RGB without alpha, the form every encoder takes.
Ref<GdkPixbuf> ToPixbuf(const IMAGE& image) {
  Ref<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width(), image.height()));
  if (!pixbuf) return nullptr;
  const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf.get()));
  guchar* rows = gdk_pixbuf_get_pixels(pixbuf.get());
  for (int y = 0; y < image.height(); ++y) picture::PixelsToRgb(image.row(y), rows + stride * std::size_t(y), image.width());
  return pixbuf;
}

}  // namespace

SaveResult CheckPictureName(LPCWSTR path, std::string* error) {
  std::string encoder;
  return EncoderForName(path, &encoder, error);
}

SaveResult SavePicture(LPCWSTR path, const IMAGE* image, std::string* error) {
  if (!image || !image->pixels()) return Refuse(error, SaveResult::NothingToSave, "there is no picture to save");
  std::string encoder;
  const SaveResult named = EncoderForName(path, &encoder, error);
  if (named != SaveResult::Saved) return named;
  const auto native = picture::NativePath(path);
  if (!native) return Refuse(error, SaveResult::WriteFailed, "the file name is not valid Unicode");

  Target target;
  SaveResult why = SaveResult::WriteFailed;
  if (!FindTarget(*native, &target, error, &why)) return why;
  // PNG has a writer of our own that works from the image's pixels on every
  // core; the other formats go through gdk-pixbuf's encoders.
  const bool png = encoder == "png";
  Ref<GdkPixbuf> pixels;
  if (!png) {
    pixels = ToPixbuf(*image);
    if (!pixels) return Refuse(error, SaveResult::WriteFailed, "not enough memory to encode the picture");
  }

  TemporaryFile file;
  if (!file.Create(target.folder, error)) return FileSystemFailure(errno);
  if (target.exists) file.TakeOver(target.st);
  FileWrite write{file.fd()};
  if (png) {
    std::string reason;
    errno = 0;
    if (!picture::WritePng(write.fd, image->pixels(), image->width(), image->height(), {}, &reason))
      return Refuse(error, FileSystemFailure(errno), *native + ": " + reason);
  } else {
    GError* gerror = nullptr;
    if (!gdk_pixbuf_save_to_callback(pixels.get(), WriteToFile, &write, encoder.c_str(), &gerror, nullptr)) {
      std::string reason = gerror && gerror->message ? gerror->message : "the encoder failed";
      if (gerror) g_error_free(gerror);
      return Refuse(error, FileSystemFailure(write.error), *native + ": " + reason);
    }
  }
  if (!file.Commit(target.path, target.folder, error)) return FileSystemFailure(errno);
  return SaveResult::Saved;
}

}  // namespace kit
