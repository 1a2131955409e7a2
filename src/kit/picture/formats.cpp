// SPDX-License-Identifier: MIT
#include "kit/picture/formats.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "kit/picture/bmp/bmp_reader.h"
#include "kit/picture/bmp/bmp_writer.h"
#include "kit/picture/jpeg/jpeg.h"
#include "kit/picture/jpeg/jpeg_writer.h"
#include "kit/picture/pixbuf/pixbuf_reader.h"
#include "kit/picture/pixbuf/pixbuf_sniff.h"
#include "kit/picture/pixbuf/pixbuf_writer.h"
#include "kit/picture/png/png_reader.h"
#include "kit/picture/png/png_writer.h"
#include "kit/picture/tiff/tiff_reader.h"
#include "kit/picture/tiff/tiff_writer.h"

namespace kit::picture {
namespace {

// Keeps one constant table of picture formats and answers questions from it: which row has a name
// or an extension, whether a row's writer can run on this machine, and how to decode a file whole.
// The small writer functions give the codecs' differing constructors the one signature that the
// rows store, so a codec is chosen through a pointer. ReadWhole goes through the rows once to pick
// a reader by the file's first bytes, and again to word the error when no loader took the file.
// Row order matters, because each search stops at its first match.
bool Always(std::span<const std::uint8_t>) { return true; }

ErrorOr<std::unique_ptr<StripWriter>> PngWriter(int fd, int width, int height, int) {
  return CreatePngWriter(fd, width, height);
}
// A quality of 0 stands for none asked for and becomes kJpegQuality; 80 goes through as 80.
ErrorOr<std::unique_ptr<StripWriter>> JpegWriter(int fd, int width, int height, int quality) {
  return CreateJpegWriter(fd, width, height, quality ? quality : kJpegQuality);
}
ErrorOr<std::unique_ptr<StripWriter>> BmpWriter(int fd, int width, int height, int) {
  return CreateBmpWriter(fd, width, height);
}
ErrorOr<std::unique_ptr<StripWriter>> TiffWriter(int fd, int width, int height, int) {
  return CreateTiffWriter(fd, width, height);
}
// A quality of 0 is passed on unchanged here. The name given must stay equal to the row's
// pixbufName, since that is the name WriterInstalled looks for.
ErrorOr<std::unique_ptr<StripWriter>> WebpWriter(int fd, int width, int height, int quality) {
  return CreatePixbufWriter(fd, width, height, "webp", quality);
}
ErrorOr<std::unique_ptr<StripWriter>> AvifWriter(int fd, int width, int height, int quality) {
  return CreatePixbufWriter(fd, width, height, "avif", quality);
}
ErrorOr<std::unique_ptr<StripWriter>> IcoWriter(int fd, int width, int height, int quality) {
  return CreatePixbufWriter(fd, width, height, "ico", quality);
}

// The rows hold spans over these arrays, so they need static storage. Entries must be lower case:
// SameLetters folds only the extension it is given, and an entry such as "PNG" would never match.
constexpr const char* kPng[] = {"png"};
constexpr const char* kJpeg[] = {"jpg", "jpeg", "jpe"};
constexpr const char* kBmp[] = {"bmp"};
constexpr const char* kTiff[] = {"tif", "tiff"};
constexpr const char* kWebp[] = {"webp"};
constexpr const char* kAvif[] = {"avif"};
constexpr const char* kIco[] = {"ico", "cur"};
constexpr const char* kGif[] = {"gif"};
constexpr const char* kHeif[] = {"heif", "heic"};
constexpr const char* kSvg[] = {"svg", "svgz"};
constexpr const char* kPnm[] = {"pnm", "pbm", "pgm", "ppm"};
constexpr const char* kTga[] = {"tga"};
constexpr const char* kXpm[] = {"xpm"};
constexpr const char* kXbm[] = {"xbm"};
constexpr const char* kAni[] = {"ani"};
constexpr const char* kIcns[] = {"icns"};
constexpr const char* kQtif[] = {"qtif", "qif"};

// name, title, extensions,
//   sniff, strip reader, it seeks, whole reader, first frame only,
//   writer, by strips, it seeks, quality, default quality, most pixels a side,
//   gdk-pixbuf's name, loader package
constexpr Format kFormats[] = {
    {"png", "PNG", kPng,  //
     IsPng, OpenPng, nullptr, ReadWithPixbuf, false,  // interlaced files: gdk-pixbuf
     PngWriter, true, false, false, 0, 0,  //
     "png", nullptr},
    {"jpeg", "JPEG", kJpeg,  //
     IsJpeg, OpenJpeg, nullptr, ReadWithPixbuf, false,  //
     JpegWriter, true, false, true, kJpegQuality, 65500,  // libjpeg's JPEG_MAX_DIMENSION, below the format's 65535
     "jpeg", nullptr},
    {"bmp", "BMP", kBmp,  //
     IsBmp, OpenBmp, BmpSeeks, ReadWithPixbuf, false,  // compressed and other rare layouts: gdk-pixbuf
     BmpWriter, true, true, false, 0, 0,  // rows bottom up
     "bmp", nullptr},
    {"tiff", "TIFF", kTiff,  //
     IsTiff, OpenTiff, Always, ReadWithPixbuf, false,  // tiles and other layouts: gdk-pixbuf
     TiffWriter, true, true, false, 0, 0,  // the directory at the end
     "tiff", nullptr},
    {"webp", "WebP", kWebp,  //
     IsWebp, nullptr, nullptr, ReadWithPixbuf, false,  //
     WebpWriter, false, false, true, 0, 16383,  //
     "webp", "webp-pixbuf-loader"},
    {"avif", "AVIF", kAvif,  //
     IsAvif, nullptr, nullptr, ReadWithPixbuf, false,  //
     AvifWriter, false, false, false, 0, 0,  //
     "avif", "libavif-gdk-pixbuf"},
    {"ico", "ICO", kIco,  //
     nullptr, nullptr, nullptr, ReadWithPixbuf, false,  //
     IcoWriter, false, false, false, 0, 256,  //
     "ico", nullptr},
    {"gif", "GIF", kGif, nullptr, nullptr, nullptr, ReadWithPixbuf, true, nullptr, false, false, false, 0, 0, "gif", nullptr},
    {"heif", "HEIF", kHeif, IsHeif, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "heif/avif",
     "heif-gdk-pixbuf"},
    {"svg", "SVG", kSvg, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "svg",
     "librsvg2-common"},
    {"pnm", "PNM", kPnm, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "pnm", nullptr},
    {"tga", "TGA", kTga, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "tga", nullptr},
    {"xpm", "XPM", kXpm, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "xpm", nullptr},
    {"xbm", "XBM", kXbm, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "xbm", nullptr},
    {"ani", "ANI", kAni, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "ani", nullptr},
    {"icns", "ICNS", kIcns, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "icns", nullptr},
    {"qtif", "QTIF", kQtif, nullptr, nullptr, nullptr, ReadWithPixbuf, false, nullptr, false, false, false, 0, 0, "qtif",
     nullptr},
};

// Compares without regard to ASCII case, folding `a` alone, so `b` must already be lower case:
// "JPG" matches "jpg", but "jpg" does not match "JPG". Bytes outside A to Z are compared as they
// are, whatever the locale.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::span<const Format> Formats() { return kFormats; }

// The match is exact, case included: "jpeg" finds its row, while "JPEG" and "jpg" give null. The
// pointer is into the constant table, so it stays valid and is not to be freed.
const Format* FormatNamed(std::string_view name) {
  for (const Format& format : kFormats)
    if (name == format.name) return &format;
  return nullptr;
}

const Format* WrittenFormatWithExtension(std::string_view extension) {
  for (const Format& format : kFormats) {
    // Read-only formats are passed over, so "gif" gives null although the table has a row for it,
    // while "CUR" gives the ico row.
    if (!format.writes()) continue;
    for (const char* own : format.extensions)
      if (SameLetters(extension, own)) return &format;
  }
  return nullptr;
}

bool WriterInstalled(const Format& format) {
  if (!format.writes()) return false;
  // Strip writers do not depend on gdk-pixbuf's list of savers. Only the webp, avif and ico rows
  // go on to the search below.
  if (format.writesStrips) return true;
  bool found = false;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* l = formats; l && !found; l = l->next) {
    auto* candidate = static_cast<GdkPixbufFormat*>(l->data);
    // A loader that can read the format but not save it does not count, nor does one that has been
    // disabled.
    if (!gdk_pixbuf_format_is_writable(candidate) || gdk_pixbuf_format_is_disabled(candidate)) continue;
    // The name is a fresh copy that must be freed on each pass, so the comparison is finished
    // before g_free.
    gchar* name = gdk_pixbuf_format_get_name(candidate);
    found = name && std::string_view(name) == format.pixbufName;
    g_free(name);
  }
  // Frees the list's links only; the GdkPixbufFormat entries belong to gdk-pixbuf.
  g_slist_free(formats);
  return found;
}

// Tries one whole reader and does not fall back to another if it fails. Only a NoReader error is
// reworked here, into one that names the format or into NotAPicture.
Opened ReadWhole(PictureSource& source, std::uint64_t available) {
  const std::span<const std::uint8_t> head(source.head(), source.headSize());
  // Stays the choice for files that no sniff takes, such as those of the gif and tga rows, which
  // have none.
  ReadAll read = ReadWithPixbuf;
  for (const Format& format : kFormats)
    if (format.sniff && format.readWhole && format.sniff(head)) {
      read = format.readWhole;
      break;
    }
  auto whole = read(source, available);
  // Success and every other failure, running out of memory for example, go back untouched, as the
  // reader's own error says more than a guess from the first bytes.
  if (whole || whole.error().kind != ErrorKind::NoReader) return whole;
  Error error = whole.release_error();
  for (const Format& format : kFormats) {
    // A row needs both a package and a sniff to be named, which leaves webp, avif and heif. An SVG
    // file without its loader is therefore told as NotAPicture, because the svg row has no sniff.
    if (!format.package || !format.sniff || !format.sniff(head)) continue;
    // The kind stays NoReader; only the format and the detail are filled in.
    error.format = format.name;
    error.detail = source.path() + ": a " + format.title + " file, and no gdk-pixbuf loader for " + format.title +
                   " is installed";
    return error;
  }
  // No row with an add-on loader recognised the file, so there is no format to name.
  error.kind = ErrorKind::NotAPicture;
  return error;
}

}  // namespace kit::picture
