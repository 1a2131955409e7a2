// SPDX-License-Identifier: MIT
// The file chooser's filter and where it starts from the proposed path.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kit/display/gtk/file_filter.h"

namespace {

using kit::gtk::FilterGlobs;
using kit::gtk::ProposeFile;

TEST(FilterGlobs, ReadsWin32Patterns) {
  using Globs = std::vector<std::string>;
  EXPECT_EQ(FilterGlobs("*.*"), Globs{"*"}) << "every file, also one without a dot";
  EXPECT_EQ(FilterGlobs("*.png"), Globs{"*.png"});
  // Semicolons part the patterns, and the blanks around one are dropped: " *.bmp " comes out as
  // "*.bmp".
  EXPECT_EQ(FilterGlobs("*.png;*.jpg; *.bmp "), (Globs{"*.png", "*.jpg", "*.bmp"}));
  EXPECT_EQ(FilterGlobs(""), Globs{});
  // Empty pieces give no glob, so the result is an empty list and not a list of empty patterns.
  EXPECT_EQ(FilterGlobs(";;"), Globs{});
}

TEST(MayBeOpened, AnyExistingFileButNotAFolder) {
  char name[] = "/tmp/textfx-open-XXXXXX";
  ASSERT_TRUE(mkdtemp(name));
  const std::string dir = name;
  std::ofstream(dir + "/file.png") << "x";
  // A FIFO without a writer blocks a plain open for reading, so this file also shows that the
  // check answers without such an open.
  ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  // The target is looked up beside the link and never made: the link itself exists, but following
  // it fails.
  ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
  EXPECT_TRUE(kit::gtk::MayBeOpened(dir + "/file.png"));
  EXPECT_TRUE(kit::gtk::MayBeOpened(dir + "/pipe.png")) << "the loader tells why it refuses a FIFO";
  EXPECT_TRUE(kit::gtk::MayBeOpened("/dev/null")) << "and a device";
  EXPECT_FALSE(kit::gtk::MayBeOpened(dir + "/missing.png"));
  EXPECT_FALSE(kit::gtk::MayBeOpened(dir + "/dangling"));
  EXPECT_FALSE(kit::gtk::MayBeOpened(dir));
  // The folder must be empty before rmdir can remove it; missing.png was never made.
  for (const char* file : {"/file.png", "/pipe.png", "/dangling"}) unlink((dir + file).c_str());
  rmdir(dir.c_str());
}

class Proposal : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/textfx-proposal-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    // The temporary stream closes at the end of the statement, so the file is on disk before a
    // test looks for it.
    std::ofstream(folder_ + "/picture.png") << "x";
    ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0700), 0);
  }
  void TearDown() override {
    // The contents go first, as rmdir refuses a folder that still holds something.
    unlink((folder_ + "/picture.png").c_str());
    rmdir((folder_ + "/sub").c_str());
    rmdir(folder_.c_str());
  }
  std::string folder_;
};

TEST_F(Proposal, StartsWhereTheProposedPathPoints) {
  struct Case {
    const char* name;
    std::string path;
    // The working folder: relative paths start from it, and it is the expected folder when the
    // path is empty or its own folder is missing.
    std::string cwd;
    std::string folder;
    std::string file;
    bool exists;
  };
  // Differs from folder_, so falling back to the working folder can be told from finding the
  // path's own: "/gone/new.jpg" under folder_ expects "/" but keeps the name "new.jpg".
  const std::string root = "/";
  const Case cases[] = {
      {"nothing proposed", "", root, root, "", false},
      {"an existing file", folder_ + "/picture.png", root, folder_, "picture.png", true},
      {"a new file in an existing folder", folder_ + "/new.jpg", root, folder_, "new.jpg", false},
      {"a file in a folder that is missing", folder_ + "/gone/new.jpg", root, root, "new.jpg", false},
      {"a folder", folder_ + "/sub", root, folder_ + "/sub", "", false},
      {"a path relative to the working folder", "picture.png", folder_, folder_, "picture.png", true},
      {"dots in the path", folder_ + "/sub/../picture.png", root, folder_, "picture.png", true},
  };
  for (const Case& c : cases) {
    const auto proposal = ProposeFile(c.path, c.cwd);
    EXPECT_EQ(proposal.folder, c.folder) << c.name;
    EXPECT_EQ(proposal.name, c.file) << c.name;
    EXPECT_EQ(proposal.exists, c.exists) << c.name;
  }
}

}  // namespace
