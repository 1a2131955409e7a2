// SPDX-License-Identifier: MIT
// The table of picture formats: one row a format, with everything the load,
// the save, the command line and the manual know of it. A new format is a
// row here and its codec's folder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kit/error.h"
#include "kit/picture/reader.h"
#include "kit/picture/source.h"
#include "kit/picture/strip_writer.h"

namespace kit::picture {

// Whether a file starting with `head` is of a format (or, for `readSeeks`,
// whether reading it seeks about the file).
using Sniff = bool (*)(std::span<const std::uint8_t> head);
// A strip reader's open: a reader, nothing when the file is left to the
// whole reader (the source is then rewound by the caller), or an error.
using OpenRows = Opened (*)(PictureSource& source);
// A whole reader: the picture in `source` (read from its start) decoded
// whole, if it fits in `available` bytes, and given as rows.
using ReadAll = Opened (*)(PictureSource& source, std::uint64_t available);
// A writer on `fd` of `width` x `height`; `quality` is 0 (the default) or
// one the format takes.
using MakeWriter = ErrorOr<std::unique_ptr<StripWriter>> (*)(int fd, int width, int height, int quality);

struct Format {
  // The table's name of the format, lower case ("jpeg"), as errors carry it.
  const char* name;
  // As a user names it, in the program's sentences and the manual ("JPEG").
  const char* title;
  // The file name extensions, lower case, the usual one first; also the
  // names --format takes for a format that is written.
  std::span<const char* const> extensions;

  // Reading. Our own recognition of the first bytes; null: gdk-pixbuf's alone.
  Sniff sniff;
  // Our strip reader, and whether it seeks (a pipe is then read into memory
  // first); null: none, gdk-pixbuf reads the whole picture.
  OpenRows openRows;
  Sniff readSeeks;
  // The whole reader of the files the strip reader leaves (or of every file,
  // without one), chosen by the sniff; gdk-pixbuf's (by its loader
  // `pixbufName`) for every format here, and for the files no sniff takes.
  ReadAll readWhole;
  // Of an animation, the first frame alone is read.
  bool firstFrameOnly;

  // Writing: the writer, null for a format that is only read; whether it
  // takes the rows as they come (else it gathers the whole picture), and
  // whether it goes back in its file (a stream is then written through a
  // temporary file).
  MakeWriter writer;
  bool writesStrips;
  bool writeSeeks;
  // Whether a quality (1 to 100) may be asked for, and the default one (0:
  // the encoder's own).
  bool takesQuality;
  int defaultQuality;
  // The most pixels a side the format holds, where its encoder would refuse
  // more only once the pixels are in; 0: no limit of its own.
  int mostPixels;

  // gdk-pixbuf's name of the loader (and saver) of the format, null where
  // gdk-pixbuf plays no part.
  const char* pixbufName;
  // The Debian package that adds that loader, null where gdk-pixbuf has it
  // itself.
  const char* package;

  bool writes() const { return writer != nullptr; }
};

// Every row, in the order their sniffs are tried.
std::span<const Format> Formats();

// The row named `name` ("jpeg"), or null.
const Format* FormatNamed(std::string_view name);

// The row of a format written with the file name extension `extension`
// (without the dot, any case), or null: no format the program writes has it.
const Format* WrittenFormatWithExtension(std::string_view extension);

// Whether the writer of `format` is on this machine: always for our own,
// and for gdk-pixbuf's when its saver is installed.
bool WriterInstalled(const Format& format);

// The picture in `source` (read from its start) decoded whole, for every
// file that no strip reader takes, if it fits in `available` bytes: its rows,
// as a strip reader gives them, by the whole reader of the row whose sniff
// takes it, else by gdk-pixbuf's. A file that no installed loader reads is
// NoReader (with the format's name, where the table knows it by its first
// bytes and names the package that adds its loader) or NotAPicture;
// otherwise LoadPicture's errors.
Opened ReadWhole(PictureSource& source, std::uint64_t available);

}  // namespace kit::picture
