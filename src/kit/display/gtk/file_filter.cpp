// SPDX-License-Identifier: MIT
#include "kit/display/gtk/file_filter.h"

#include <glib.h>

namespace kit::gtk {

std::vector<std::string> FilterGlobs(const std::string& pattern) {
  std::vector<std::string> globs;
  std::size_t start = 0;
  // For "*.png; *.jpg" the pieces start at 0 and 6; the last ends at 12, so `start` becomes 13 and
  // the loop stops.
  while (start <= pattern.size()) {
    std::size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    std::string glob = pattern.substr(start, end - start);
    const std::size_t first = glob.find_first_not_of(' ');
    const std::size_t last = glob.find_last_not_of(' ');
    // A blank piece has no first non-space, and substr would throw on npos; it becomes empty and
    // is dropped below.
    glob = first == std::string::npos ? std::string() : glob.substr(first, last - first + 1);
    if (glob == "*.*") glob = "*";
    if (!glob.empty()) globs.push_back(glob);
    start = end + 1;
  }
  return globs;
}

Proposal ProposeFile(const std::string& path, const std::string& cwd) {
  Proposal proposal;
  proposal.folder = cwd;
  if (path.empty()) return proposal;
  gchar* absolute = g_canonicalize_filename(path.c_str(), cwd.c_str());
  // The slash is looked for in `path` because canonicalizing removes it.
  const bool namesFolder = path.back() == '/' || g_file_test(absolute, G_FILE_TEST_IS_DIR);
  if (namesFolder) {
    proposal.folder = absolute;
  } else {
    gchar* folder = g_path_get_dirname(absolute);
    gchar* name = g_path_get_basename(absolute);
    // When the folder is missing, `cwd` stays but the name is still kept: "/none/a.png" proposes
    // "a.png" in `cwd`, with `exists` false.
    if (g_file_test(folder, G_FILE_TEST_IS_DIR)) {
      proposal.folder = folder;
      proposal.exists = g_file_test(absolute, G_FILE_TEST_IS_REGULAR);
    }
    proposal.name = name;
    g_free(folder);
    g_free(name);
  }
  g_free(absolute);
  return proposal;
}

bool MayBeOpened(const std::string& path) {
  // g_file_test follows symbolic links, so a dangling link does not count as existing and a link
  // to a folder counts as a folder.
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

}  // namespace kit::gtk
