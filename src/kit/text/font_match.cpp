// SPDX-License-Identifier: MIT
#include "kit/text/font_match.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "kit/utf.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kit::fonts {
namespace {

constexpr char kOurRules[] =
#include "fonts_conf.inc"
    ;

constexpr LONG kBoldFrom = 600;  // FW_SEMIBOLD: from here on a style is bold

// The configuration of the process, made on first use and kept.
FcConfig* Config() {
  static FcConfig* const config = [] {
#if defined(__SANITIZE_ADDRESS__)
    // fontconfig links parts of a loaded configuration by offsets, which a
    // leak checker cannot follow; the configuration is kept, not leaked.
    __lsan::ScopedDisabler keptForGood;
#endif
    return LoadFontConfiguration();
  }();
  return config;
}

std::string Text(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

int Number(FcPattern* pattern, const char* object, int otherwise) {
  int value = otherwise;
  FcPatternGetInteger(pattern, object, 0, &value);
  return value;
}

FaceSource SourceOf(FcPattern* font, bool bold, bool italic) {
  FaceSource s;
  s.file = Text(font, FC_FILE);
  s.index = Number(font, FC_INDEX, 0);
  s.family = Text(font, FC_FAMILY);
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch && chars)
    s.charset.reset(FcCharSetCopy(chars), FcCharSetDestroy);
  // A variable face gives a weight range, not a number: it has bold itself.
  s.embolden = bold && Number(font, FC_WEIGHT, FC_WEIGHT_BOLD) < FC_WEIGHT_DEMIBOLD;
  s.oblique = italic && Number(font, FC_SLANT, FC_SLANT_ITALIC) == FC_SLANT_ROMAN;
  return s;
}

FaceChain Match(const std::string& family, LONG weight, bool italic) {
  FaceChain chain;
  FcConfig* config = Config();
  if (!config) return chain;

  const int openTypeWeight = std::clamp<LONG>(weight == 0 ? FW_NORMAL : weight, 1, 1000);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(openTypeWeight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  // Trimmed: every face after the first adds characters the earlier ones lack.
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  if (sorted) {
    for (int i = 0; i < sorted->nfont; ++i) {
      FaceSource source = SourceOf(sorted->fonts[i], openTypeWeight >= kBoldFrom, italic);
      if (!source.file.empty()) chain.push_back(std::move(source));
    }
    FcFontSetDestroy(sorted);
  }
  FcPatternDestroy(pattern);
  return chain;
}

}  // namespace

FcConfig* LoadFontConfiguration() {
  FcConfig* c = FcInitLoadConfig();
  if (!c) return c;
  FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kOurRules), FcFalse);
  FcConfigBuildFonts(c);
  return c;
}

bool FaceSource::Has(char32_t c) const { return charset && FcCharSetHasChar(charset.get(), c); }

const FaceChain& MatchFaces(std::u16string_view family, LONG weight, bool italic) {
  using Key = std::tuple<std::string, LONG, bool>;
  static auto& chains = *new std::map<Key, FaceChain>;  // kept to the end, never torn down
  std::string name = family.empty() ? std::string("System") : ToUtf8(family);
  Key key{std::move(name), weight, italic};
  auto found = chains.find(key);
  if (found == chains.end()) {
    FaceChain chain = Match(std::get<0>(key), weight, italic);
    found = chains.emplace(std::move(key), std::move(chain)).first;
  }
  return found->second;
}

}  // namespace kit::fonts
