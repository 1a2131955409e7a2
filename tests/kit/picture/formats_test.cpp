// SPDX-License-Identifier: MIT
// The formats table against the manual's table and against gdk-pixbuf's loaders on the machine.
#include "kit/picture/formats.h"
#include "kit/picture/pixbuf/pixbuf_reader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kit::picture::Format;
using kit::picture::Formats;

std::vector<std::string> Split(const std::string& line, char at) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, at);) parts.push_back(part);
  return parts;
}

std::string Unescaped(std::string text) {
  for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
  return text;
}

// The rows of the table under the manual's "Formats", each split at its tabs.
std::vector<std::vector<std::string>> ManualRows() {
  std::ifstream in(TEXTFX_SOURCE_DIR "/data/textfx.1.in");
  std::vector<std::vector<std::string>> rows;
  bool inSection = false, inTable = false, pastLayout = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SS ", 0) == 0) inSection = line == ".SS Formats";
    if (!inSection) continue;
    if (line == ".TS") {
      inTable = true;
      continue;
    }
    if (line == ".TE") break;
    if (!inTable) continue;
    if (!pastLayout) {
      pastLayout = line.back() == '.';  // the layout line ends with a full stop
      continue;
    }
    rows.push_back(Split(Unescaped(line), '\t'));
  }
  return rows;
}

std::string Joined(std::span<const char* const> names) {
  std::string joined;
  for (const char* name : names) joined += (joined.empty() ? "" : ", ") + std::string(name);
  return joined;
}

TEST(Formats, TheManualsTableIsTheFormatsTable) {
  const auto rows = ManualRows();
  ASSERT_FALSE(rows.empty()) << "no table under .SS Formats";
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Format", "Read", "Written", "Extensions", "Loader"}));
  std::vector<std::vector<std::string>> expected;
  for (const Format& format : Formats())
    expected.push_back({format.title, format.firstFrameOnly ? "first frame" : "yes", format.writes() ? "yes" : "no",
                        Joined(format.extensions), format.package ? format.package : "built in"});
  EXPECT_EQ(std::vector<std::vector<std::string>>(rows.begin() + 1, rows.end()), expected);
}

TEST(Formats, NamesAndExtensionsAreEachOneFormats) {
  std::set<std::string> names, extensions;
  for (const Format& format : Formats()) {
    SCOPED_TRACE(format.name);
    EXPECT_TRUE(names.insert(format.name).second);
    EXPECT_EQ(kit::picture::FormatNamed(format.name), &format);
    ASSERT_FALSE(format.extensions.empty());
    for (const char* extension : format.extensions) {
      EXPECT_TRUE(extensions.insert(extension).second) << extension;
      std::string upper(extension);
      for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      EXPECT_EQ(kit::picture::WrittenFormatWithExtension(upper), format.writes() ? &format : nullptr) << upper;
    }
    // A strip reader is tried by its own sniff; a quality has a range only where it is taken.
    EXPECT_TRUE(!format.openRows || format.sniff);
    EXPECT_TRUE(format.takesQuality || format.defaultQuality == 0);
    EXPECT_TRUE(format.writes() || !(format.writesStrips || format.writeSeeks || format.takesQuality || format.mostPixels));
    // Every format is read whole where its strip reader leaves it; what
    // gdk-pixbuf reads or writes names its loader.
    EXPECT_NE(format.readWhole, nullptr);
    EXPECT_TRUE(format.pixbufName || (format.readWhole != kit::picture::ReadWithPixbuf &&
                                      (!format.writes() || format.writesStrips)));
  }
  EXPECT_EQ(kit::picture::FormatNamed("jpg"), nullptr) << "an extension is no name";
  EXPECT_EQ(kit::picture::WrittenFormatWithExtension("gif"), nullptr) << "read, not written";
  EXPECT_EQ(kit::picture::WrittenFormatWithExtension(""), nullptr);
}

// Each row's loader as gdk-pixbuf has it here: its extensions among the
// loader's, its saver where the row writes through it. A loader of a package
// of its own is checked where the package is installed.
TEST(Formats, GdkPixbufsLoadersAreWhatTheRowsSay) {
  struct Loader {
    std::set<std::string> extensions;
    bool writable;
  };
  std::map<std::string, Loader> loaders;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* l = formats; l; l = l->next) {
    auto* format = static_cast<GdkPixbufFormat*>(l->data);
    gchar* name = gdk_pixbuf_format_get_name(format);
    gchar** extensions = gdk_pixbuf_format_get_extensions(format);
    Loader& loader = loaders[name];
    for (gchar** e = extensions; *e; ++e) loader.extensions.insert(*e);
    loader.writable = gdk_pixbuf_format_is_writable(format);
    g_strfreev(extensions);
    g_free(name);
  }
  g_slist_free(formats);
  for (const Format& format : Formats()) {
    SCOPED_TRACE(format.name);
    if (!format.pixbufName) continue;
    const auto found = loaders.find(format.pixbufName);
    if (found == loaders.end()) {
      EXPECT_NE(format.package, nullptr) << "gdk-pixbuf's own loader is missing";
      continue;
    }
    for (const char* extension : format.extensions) EXPECT_TRUE(found->second.extensions.count(extension)) << extension;
    if (format.writes() && !format.writesStrips) {
      EXPECT_TRUE(found->second.writable);
      EXPECT_TRUE(kit::picture::WriterInstalled(format));
    }
  }
}

}  // namespace
