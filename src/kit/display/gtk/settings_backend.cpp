// SPDX-License-Identifier: MIT
#include "kit/display/gtk/settings_backend.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace kit::gtk {
namespace {

// The name GIO knows the backend by while it is installed.
constexpr char kBackendName[] = "textfx-read-only";

// What GTK wrote, by key: the value, or null for a key reset (read as its
// default again). Held for the life of the process, whichever instance of
// the backend GIO makes.
std::mutex g_keptLock;
std::map<std::string, GVariant*> g_kept;

// The reading backend's class: every call the backend does not answer
// itself goes there.
GSettingsBackendClass* g_reading = nullptr;

// GIO's default backend from start-up on, held so that it stays the default.
GSettingsBackend* g_installed = nullptr;

void Keep(const char* key, GVariant* value) {
  std::lock_guard<std::mutex> hold(g_keptLock);
  GVariant*& slot = g_kept[key];
  if (slot) g_variant_unref(slot);
  slot = value;
}

// Whether `key` was written or reset here; `*value` is then a new reference
// to what was written (null after a reset).
bool Kept(const char* key, GVariant** value) {
  std::lock_guard<std::mutex> hold(g_keptLock);
  const auto found = g_kept.find(key);
  if (found == g_kept.end()) return false;
  *value = found->second ? g_variant_ref(found->second) : nullptr;
  return true;
}

GVariant* OfType(GVariant* value, const GVariantType* type) {
  if (value && !g_variant_is_of_type(value, type)) {
    g_variant_unref(value);
    return nullptr;
  }
  return value;
}

GVariant* Read(GSettingsBackend* backend, const gchar* key, const GVariantType* type, gboolean defaultValue) {
  GVariant* value = nullptr;
  if (!defaultValue && Kept(key, &value)) {
    if (value) return OfType(value, type);
    defaultValue = TRUE;  // reset here: the default the reading backend knows, if any
  }
  return g_reading->read(backend, key, type, defaultValue);
}

GVariant* ReadUserValue(GSettingsBackend* backend, const gchar* key, const GVariantType* type) {
  GVariant* value = nullptr;
  if (Kept(key, &value)) return OfType(value, type);
  return g_reading->read_user_value ? g_reading->read_user_value(backend, key, type)
                                    : g_reading->read(backend, key, type, FALSE);
}

gboolean Write(GSettingsBackend* backend, const gchar* key, GVariant* value, gpointer origin) {
  Keep(key, g_variant_ref_sink(value));
  g_settings_backend_changed(backend, key, origin);
  return TRUE;
}

gboolean KeepOne(gpointer key, gpointer value, gpointer) {
  Keep(static_cast<const char*>(key), value ? g_variant_ref_sink(static_cast<GVariant*>(value)) : nullptr);
  return FALSE;
}

gboolean WriteTree(GSettingsBackend* backend, GTree* tree, gpointer origin) {
  g_tree_foreach(tree, KeepOne, nullptr);
  g_settings_backend_changed_tree(backend, tree, origin);
  return TRUE;
}

void Reset(GSettingsBackend* backend, const gchar* key, gpointer origin) {
  Keep(key, nullptr);
  g_settings_backend_changed(backend, key, origin);
}

// Reads go to the reading backend's own functions (and its notices of
// changes made by others reach GTK as they would); writes stop here.
void InitClass(gpointer type, gpointer) {
  g_reading = static_cast<GSettingsBackendClass*>(g_type_class_peek_parent(type));
  auto* backend = static_cast<GSettingsBackendClass*>(type);
  backend->read = Read;
  backend->read_user_value = ReadUserValue;
  backend->write = Write;
  backend->write_tree = WriteTree;
  backend->reset = Reset;
}

// The reading backend's type with writes kept here: a subclass, so that it
// reads, watches and locks down exactly as that backend does.
GType KeepingWrites(GType reading) {
  if (G_TYPE_IS_FINAL(reading)) return G_TYPE_INVALID;
  GTypeQuery query;
  g_type_query(reading, &query);
  if (query.type == 0) return G_TYPE_INVALID;
  GTypeInfo info = {};
  info.class_size = guint16(query.class_size);
  info.class_init = InitClass;
  info.instance_size = guint16(query.instance_size);
  return g_type_register_static(reading, "TextfxReadOnlySettings", &info, GTypeFlags(0));
}

bool WritableFolder(const std::string& path, bool mayBeMissing) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return mayBeMissing && errno == ENOENT;
  return S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

// dconf's readers mark what they read in the session's runtime folder
// (dconf/user there, which the session removes when it ends): without one,
// dconf would put that file in the user's cache folder, or warn that it
// cannot.
bool SessionRuntimeFolder() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  return WritableFolder(runtime, false) && WritableFolder(std::string(runtime) + "/dconf", true);
}

// The backend GIO itself would choose: the one the environment names
// (GSETTINGS_BACKEND), or the first by GIO's order of preference. dconf
// only where it can read without leaving a file or a warning behind;
// otherwise `fallback` (memory: nothing read).
GType ReadingBackend(const std::string* named, GType fallback, std::string* madeFolder) {
  GIOExtensionPoint* point = g_io_extension_point_lookup(G_SETTINGS_BACKEND_EXTENSION_POINT_NAME);
  if (!point) return fallback;
  GIOExtension* chosen = named ? g_io_extension_point_get_extension_by_name(point, named->c_str()) : nullptr;
  if (!chosen) {
    GList* all = g_io_extension_point_get_extensions(point);
    if (!all) return fallback;
    chosen = static_cast<GIOExtension*>(all->data);
  }
  const char* name = g_io_extension_get_name(chosen);
  if (std::strcmp(name, "dconf") == 0 && !SessionRuntimeFolder()) return fallback;
  // The key file backend makes the folder of its file as it starts.
  if (std::strcmp(name, "keyfile") == 0) *madeFolder = std::string(g_get_user_config_dir()) + "/glib-2.0/settings";
  return g_io_extension_get_type(chosen);
}

}  // namespace

void ReadSettingsWriteNone(void (*noteFolder)(const std::string& path)) {
  const char* named = g_getenv("GSETTINGS_BACKEND");
  const bool wasNamed = named != nullptr;
  const std::string userNamed = wasNamed ? named : "";

  // GIO loads its modules (dconf's backend among them) the first time it is
  // asked for a default of any kind: here its file system layer, which GTK
  // asks for anyway. Not its default settings backend, which GIO would keep.
  g_vfs_get_default();
  GIOExtensionPoint* point = g_io_extension_point_lookup(G_SETTINGS_BACKEND_EXTENSION_POINT_NAME);
  GIOExtension* memory = point ? g_io_extension_point_get_extension_by_name(point, "memory") : nullptr;
  GType memoryType = memory ? g_io_extension_get_type(memory) : G_TYPE_INVALID;
  if (memoryType == G_TYPE_INVALID) {
    GSettingsBackend* any = g_memory_settings_backend_new();
    memoryType = G_OBJECT_TYPE(any);
    g_object_unref(any);
  }

  std::string madeFolder;
  const GType reading = ReadingBackend(wasNamed ? &userNamed : nullptr, memoryType, &madeFolder);
  if (!madeFolder.empty()) noteFolder(madeFolder);
  const GType keeping = KeepingWrites(reading);
  // Named in the environment: GIO then takes it over any other. Should it
  // be missing, GIO's default is the memory backend: nothing read, nothing
  // written.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  if (keeping != G_TYPE_INVALID) {
    g_io_extension_point_implement(G_SETTINGS_BACKEND_EXTENSION_POINT_NAME, keeping, kBackendName, 0);
    g_setenv("GSETTINGS_BACKEND", kBackendName, TRUE);
  }
  // Made now and held for the life of the process (GIO keeps its default
  // too), so that GIO hands the same one to GTK whatever the environment
  // says later: programs started from here see the user's own
  // GSETTINGS_BACKEND.
  if (!g_installed) g_installed = g_settings_backend_get_default();
  if (wasNamed)
    g_setenv("GSETTINGS_BACKEND", userNamed.c_str(), TRUE);
  else
    g_unsetenv("GSETTINGS_BACKEND");
}

}  // namespace kit::gtk
