// SPDX-License-Identifier: MIT
// TIFF: read and written through libtiff, which is opened on first use.
// Here: libtiff, opened when a TIFF is first read or written rather than when the
// program starts: it and the codecs it links (LERC, JBIG, WebP, libdeflate) are five
// libraries that a run without a TIFF never needs.
#pragma once

#include <tiffio.h>

#include <string>

namespace kit::picture {

// The libtiff calls the program makes (the writer's, then the reader's).
struct TiffLibrary {
  decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
  decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
  decltype(&::TIFFClientOpenExt) ClientOpenExt;
  decltype(&::TIFFSetField) SetField;
  decltype(&::TIFFWriteRawStrip) WriteRawStrip;
  decltype(&::TIFFFlush) Flush;
  decltype(&::TIFFCleanup) Cleanup;
  decltype(&::TIFFClose) Close;
  decltype(&::TIFFGetField) GetField;
  decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
  decltype(&::TIFFGetStrileByteCount) GetStrileByteCount;
  decltype(&::TIFFGetStrileOffset) GetStrileOffset;
  decltype(&::TIFFIsTiled) IsTiled;
  decltype(&::TIFFNumberOfStrips) NumberOfStrips;
  decltype(&::TIFFNumberOfTiles) NumberOfTiles;
  decltype(&::TIFFRGBAImageBegin) RGBAImageBegin;
  decltype(&::TIFFRGBAImageEnd) RGBAImageEnd;
  decltype(&::TIFFRGBAImageGet) RGBAImageGet;
  decltype(&::TIFFRGBAImageOK) RGBAImageOK;
  decltype(&::TIFFReadScanline) ReadScanline;
  decltype(&::TIFFScanlineSize) ScanlineSize;
};

// The library, opened on the first call (from any thread); null when it
// cannot be, with the loader's reason in `why`.
const TiffLibrary* Tiff(std::string* why = nullptr);

}  // namespace kit::picture
