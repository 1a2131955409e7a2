// SPDX-License-Identifier: MIT
// Choosing faces with fontconfig: the face a style names, then the faces that
// fill in the characters it lacks, the way GDI links fonts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

using FcCharSet = struct _FcCharSet;
using FcConfig = struct _FcConfig;

namespace kit::fonts {

// One face that fontconfig chose, and how the kit has to synthesise the
// style's weight and slant on it.
struct FaceSource {
  std::string file;
  int index = 0;  // the face's number inside a collection
  std::string family;
  std::shared_ptr<FcCharSet> charset;  // the characters it has; null: none
  bool embolden = false;               // bold asked for, the face is lighter
  bool oblique = false;                // italic asked for, the face is upright

  bool Has(char32_t c) const;
};

// Best first. The first face is the primary one; each later face has
// characters that no earlier face has.
using FaceChain = std::vector<FaceSource>;

// The faces for a family name (empty means "System"), a LOGFONTW weight
// (0 means normal) and slant. Matched once per distinct request and kept for
// the life of the process. Empty when fontconfig finds no font at all.
const FaceChain& MatchFaces(std::u16string_view family, LONG weight, bool italic);

// A new fontconfig configuration: the system's, then the user's files, then
// the kit's rules, fonts scanned; null when fontconfig cannot start. The kit
// makes one on its first text (not before: `--help` or a refused command line
// pays nothing for it) and keeps it for the process. Its cost (the system's
// files parsed) is in text_bench's FontConfiguration.
FcConfig* LoadFontConfiguration();

}  // namespace kit::fonts
