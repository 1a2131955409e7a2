// SPDX-License-Identifier: MIT
// The settings backend over a real reading backend: GIO's key file backend,
// whose file a test can write and read back. Each test is a process of its
// own (CTest runs them one by one): GIO keeps one default backend for the
// life of a process.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/display/gtk/settings_backend.h"

namespace {

std::vector<std::string> g_noted;

void Note(const std::string& path) { g_noted.push_back(path); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class SettingsBackend : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/textfx-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    config_ = root_ + "/config";
    folder_ = config_ + "/glib-2.0/settings";
    g_setenv("XDG_CONFIG_HOME", config_.c_str(), TRUE);
    g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE);
  }

  void TearDown() override {
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // The user's file chooser settings in the key file, as another program left them.
  void WriteUsersFile() {
    ASSERT_EQ(g_mkdir_with_parents(folder_.c_str(), 0700), 0);
    std::ofstream(folder_ + "/keyfile") << "[org/gtk/settings/file-chooser]\nsort-column='size'\nshow-hidden=true\n";
  }

  std::string root_, config_, folder_;
};

TEST_F(SettingsBackend, ReadsTheUsersValuesKeepsWritesInMemoryAndLeavesTheFileAsItWas) {
  WriteUsersFile();
  const std::string before = Slurp(folder_ + "/keyfile");
  kit::gtk::ReadSettingsWriteNone(Note);
  EXPECT_EQ(g_noted, std::vector<std::string>{folder_});
  // Programs started from here see the environment as the user set it.
  EXPECT_STREQ(g_getenv("GSETTINGS_BACKEND"), "keyfile");

  GSettings* chooser = g_settings_new("org.gtk.Settings.FileChooser");
  gchar* column = g_settings_get_string(chooser, "sort-column");
  EXPECT_STREQ(column, "size");
  g_free(column);
  EXPECT_TRUE(g_settings_get_boolean(chooser, "show-hidden"));

  // Written: read back as written, by a second object too.
  EXPECT_TRUE(g_settings_set_string(chooser, "sort-column", "modified"));
  g_settings_delay(chooser);  // as the file chooser stores its size: a tree of changes
  EXPECT_TRUE(g_settings_set_boolean(chooser, "show-hidden", FALSE));
  g_settings_set(chooser, "window-size", "(ii)", 700, 500);
  g_settings_apply(chooser);
  GSettings* again = g_settings_new("org.gtk.Settings.FileChooser");
  column = g_settings_get_string(again, "sort-column");
  EXPECT_STREQ(column, "modified");
  g_free(column);
  EXPECT_FALSE(g_settings_get_boolean(again, "show-hidden"));
  gint width = 0, height = 0;
  g_settings_get(again, "window-size", "(ii)", &width, &height);
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 500);
  GVariant* user = g_settings_get_user_value(again, "sort-column");
  ASSERT_NE(user, nullptr);
  EXPECT_STREQ(g_variant_get_string(user, nullptr), "modified");
  g_variant_unref(user);

  // Reset: the schema's default, not the user's file.
  g_settings_reset(again, "show-hidden");
  EXPECT_FALSE(g_settings_get_boolean(chooser, "show-hidden"));
  EXPECT_EQ(g_settings_get_user_value(chooser, "show-hidden"), nullptr);

  g_settings_sync();
  EXPECT_EQ(Slurp(folder_ + "/keyfile"), before);
  g_object_unref(again);
  g_object_unref(chooser);
}

TEST_F(SettingsBackend, WithoutTheUsersFileReadsDefaultsAndMakesNoFile) {
  kit::gtk::ReadSettingsWriteNone(Note);
  EXPECT_EQ(g_noted, std::vector<std::string>{folder_});
  GSettings* chooser = g_settings_new("org.gtk.Settings.FileChooser");
  EXPECT_FALSE(g_settings_get_boolean(chooser, "show-hidden"));
  EXPECT_TRUE(g_settings_set_boolean(chooser, "show-hidden", TRUE));
  EXPECT_TRUE(g_settings_get_boolean(chooser, "show-hidden"));
  g_settings_sync();
  struct stat info;
  EXPECT_NE(stat((folder_ + "/keyfile").c_str(), &info), 0);
  g_object_unref(chooser);
}

TEST_F(SettingsBackend, WithTheMemoryBackendNamedReadsNothingAndMakesNoFolder) {
  WriteUsersFile();
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  kit::gtk::ReadSettingsWriteNone(Note);
  EXPECT_TRUE(g_noted.empty());
  GSettings* chooser = g_settings_new("org.gtk.Settings.FileChooser");
  EXPECT_FALSE(g_settings_get_boolean(chooser, "show-hidden"));
  EXPECT_TRUE(g_settings_set_boolean(chooser, "show-hidden", TRUE));
  EXPECT_TRUE(g_settings_get_boolean(chooser, "show-hidden"));
  EXPECT_STREQ(g_getenv("GSETTINGS_BACKEND"), "memory");
  g_object_unref(chooser);
}

TEST_F(SettingsBackend, DconfWithoutTheSessionsRuntimeFolderReadsNothingAndLeavesNoFileInTheHome) {
  // Else dconf would keep its marker in the cache folder, for good.
  g_setenv("GSETTINGS_BACKEND", "dconf", TRUE);
  g_setenv("HOME", root_.c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), TRUE);
  g_unsetenv("XDG_RUNTIME_DIR");
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  kit::gtk::ReadSettingsWriteNone(Note);
  GSettings* chooser = g_settings_new("org.gtk.Settings.FileChooser");
  EXPECT_FALSE(g_settings_get_boolean(chooser, "show-hidden"));
  EXPECT_TRUE(g_settings_set_boolean(chooser, "show-hidden", TRUE));
  EXPECT_TRUE(g_settings_get_boolean(chooser, "show-hidden"));
  g_settings_sync();
  struct stat info;
  EXPECT_NE(stat((root_ + "/cache").c_str(), &info), 0);
  EXPECT_TRUE(g_noted.empty());
  g_object_unref(chooser);
}

}  // namespace
