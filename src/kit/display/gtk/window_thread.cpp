// SPDX-License-Identifier: MIT
#include "kit/display/gtk/window_thread.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "kit/display/gtk/app_icon.h"
#include "kit/display/gtk/key_codes.h"
#include "kit/display/gtk/presenter.h"
#include "kit/display/gtk/settings_backend.h"
#include "kit/display/keyboard.h"
#include "kit/framebuffer.h"
#include "kit/process_end.h"

namespace kit::gtk {
namespace {

GtkWidget* g_window = nullptr;

// How long start-up waits for the window's first frame (or for the display
// to answer at all).
constexpr std::chrono::seconds kFirstFrameLimit{10};

// How the GTK thread tells Open that the window is up (or could not be).
struct Startup {
  std::string title;
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  bool ok = false;
  Error error = Error::From(ErrorKind::DisplayFailed);

  void Finish(bool success, Error reason = Error::From(ErrorKind::DisplayFailed)) {
    std::lock_guard<std::mutex> hold(lock);
    ok = success;
    error = std::move(reason);
    finished = true;
    changed.notify_one();
  }
};

// The first line of `text`, trimmed.
std::string FirstLine(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  std::size_t end = text.find_first_of("\r\n", start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// stderr while gtk_init_check runs, kept to be put back by whoever comes
// first: InitGtk when it returns, or a start-up that gave up waiting for it.
std::atomic<int> g_savedStderr{-1};

void RestoreStderr() {
  const int saved = g_savedStderr.exchange(-1);
  if (saved < 0) return;
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
}

// gtk_init_check with what the toolkit and Xlib say kept aside: passed on to
// stderr when the display opens, folded into the reason when it does not.
bool InitGtk(Error* error) {
  std::fflush(stderr);
  FILE* said = std::tmpfile();
  const int saved = said ? dup(STDERR_FILENO) : -1;
  if (saved >= 0) {
    dup2(fileno(said), STDERR_FILENO);
    g_savedStderr = saved;
  }
  const bool ok = gtk_init_check(nullptr, nullptr);
  std::string text;
  if (saved >= 0) {
    RestoreStderr();
    std::rewind(said);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, said)) > 0) text.append(buffer, n);
  }
  if (said) std::fclose(said);
  if (ok) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
    return true;
  }

  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    *error = Error::From(ErrorKind::NoDisplay);
  } else {
    *error = Error::From(ErrorKind::DisplayFailed, FirstLine(text)).In(x11 && *x11 ? x11 : wayland);
  }
  return false;
}

// What the recently used list would have written: nothing. The chooser adds
// the file it answers with; the list is written when it announces a change,
// which here changes nothing (the user's list is neither added to nor
// emptied, as switching the list off would). The class stays referenced
// for the life of the process.
void KeepRecentListAsItWas(GtkRecentManager*) {}

// Folders GTK makes when it is missing them, to watch the files it would
// read there: the user's data folder (the recently used list) as the file
// chooser starts, and the folder of the user's bookmarks (gtk-3.0 in the
// config folder) while the chooser shows them. Those that were missing at
// start-up, deepest first, are removed again when they are still empty.
// Kept in plain arrays: the early end removes them from a signal handler.
constexpr int kMadeFolderLimit = 8;
std::array<std::array<char, 4096>, kMadeFolderLimit> g_missingFolders;
std::atomic<int> g_missingCount{0};

void RemoveMadeFoldersNow() {
  const int count = g_missingCount.load();
  for (int i = 0; i < count; ++i) rmdir(g_missingFolders[i].data());
}

// `folder` and those of its parents that do not exist yet.
void NoteMissing(const std::string& folder) {
  std::string path = folder;
  struct stat info;
  for (int level = 0; level < 4 && path.size() > 1 && lstat(path.c_str(), &info) != 0; ++level) {
    const int at = g_missingCount.load();
    if (at == kMadeFolderLimit || path.size() >= g_missingFolders[at].size()) return;
    path.copy(g_missingFolders[at].data(), path.size());
    g_missingFolders[at][path.size()] = '\0';
    g_missingCount = at + 1;
    path.erase(path.find_last_of('/') == 0 ? 1 : path.find_last_of('/'));
  }
}

// The program keeps no settings and records nothing; it reads the user's
// desktop settings as any GTK program does (settings_backend.h). Before GTK
// starts, with the folder the settings backend makes for itself noted.
void StoreNothingBeforeInit() { ReadSettingsWriteNone(NoteMissing); }

void NoteMissingFolders() {
  NoteMissing(g_get_user_data_dir());
  NoteMissing(std::string(g_get_user_config_dir()) + "/gtk-3.0");
  if (g_missingCount.load() > 0) RunOnEarlyEnd(RemoveMadeFoldersNow);
}

void StoreNothingAfterInit() {
  NoteMissingFolders();
  // The class's own handler of "changed" (which writes the list) replaced:
  // the signal calls it through the class structure.
  auto* recent = static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  recent->changed = KeepRecentListAsItWas;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  if (event->is_modifier) return TRUE;
  const int code = ConsoleKeyCode(event->keyval, GdkModifierType(event->state));
  if (code >= 0) PushWindowKey(code);
  return TRUE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) { EndProcess(); }

// X errors: GDK ends the process on any that no error trap expects. A
// window another client destroyed (the graphics window, a dialog) is still
// used until its DestroyNotify is read, and what GTK asks of it meanwhile
// fails: harmlessly, since the window is answered for (or the process ends)
// once that event is read. So one trap stays open for the life of the
// process, under every trap GDK and GTK push and pop themselves.
void TolerateGoneWindows() {
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_error_trap_push(display);
}

// Another X client destroying the window (`xdotool windowclose`) ends the
// program as closing it does. Seen before GDK translates the event: GDK
// would warn, then run the frame clock of a window that is gone.
GdkFilterReturn OnXEvent(GdkXEvent* raw, GdkEvent*, gpointer window) {
  const auto* event = static_cast<const XEvent*>(raw);
  if (event->type == DestroyNotify && event->xdestroywindow.window == GDK_WINDOW_XID(GDK_WINDOW(window)))
    EndProcess();
  return GDK_FILTER_CONTINUE;
}

// Says so to the window manager too, so that it draws no maximise button:
// a title bar, a close button and a minimise box.
void OnRealized(GtkWidget* window, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (GDK_IS_X11_WINDOW(gdk)) gdk_window_add_filter(gdk, OnXEvent, gdk);
  gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(gdk, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                                  GDK_DECOR_MINIMIZE));
}

// Asks for the focus once, when the window first appears. Only once: on
// Wayland presenting a shown window maps it again, and a present on every
// map would ask the compositor for activation for ever and starve the frame
// clock.
gboolean OnMapped(GtkWidget* window, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(OnMapped), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  return FALSE;
}

void CreateWindow(std::shared_ptr<Startup> startup) {
  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(g_window);
  gtk_window_set_title(window, startup->title.c_str());
  // Not resizable: GTK sets min = max size hints, so a window manager offers
  // neither resizing nor maximising; close and minimise stay.
  gtk_window_set_resizable(window, FALSE);

  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, kWindowWidth, kWindowHeight);
  gtk_widget_set_can_focus(area, TRUE);
  gtk_container_add(GTK_CONTAINER(window), area);

  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), nullptr);
  g_signal_connect_after(window, "realize", G_CALLBACK(OnRealized), nullptr);
  StartPresenter(area, [startup] {
    startup->Finish(true);
    // Before any dialog the program asks for: those requests queue behind this.
    UseAppIcon();
  });

  gtk_widget_show_all(g_window);
  gtk_widget_grab_focus(area);
}

void RunWindowThread(std::shared_ptr<Startup> startup) {
  Error error = Error::From(ErrorKind::DisplayFailed);
  StoreNothingBeforeInit();
  if (!InitGtk(&error)) {
    startup->Finish(false, error);
    return;
  }
  StoreNothingAfterInit();
  TolerateGoneWindows();
  UseAppIdentity();
  CreateWindow(startup);
  gtk_main();
}

}  // namespace

bool StartWindowThread(const std::string& title, Error* error) {
  // Shared with the thread, which may still finish after a start-up that
  // took too long has been given up.
  auto startup = std::make_shared<Startup>();
  startup->title = title;
  std::thread thread;
  try {
    thread = std::thread(RunWindowThread, startup);
  } catch (const std::system_error& failure) {
    // No more tasks allowed (a pids cgroup, RLIMIT_NPROC) or no memory for
    // the thread's stack: said, not std::terminate.
    *error = Error::From(ErrorKind::NoThreadLeft, std::strerror(failure.code().value()));
    return false;
  }
  std::unique_lock<std::mutex> hold(startup->lock);
  const bool finished =
      startup->changed.wait_for(hold, kFirstFrameLimit, [&] { return startup->finished; });
  hold.unlock();
  if (!finished) {
    // A display server that accepted the connection but never shows the
    // window (or never answers at all): say so instead of waiting for ever.
    thread.detach();
    RestoreStderr();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    *error = Error::From(ErrorKind::NoFirstFrame).With(kFirstFrameLimit.count(), 0).In(x11 && *x11 ? x11 : wayland ? wayland : "");
    return false;
  }
  if (!startup->ok) {
    thread.join();
    *error = startup->error;
    return false;
  }
  // The thread serves the window until the process ends.
  thread.detach();
  return true;
}

GtkWindow* MainWindow() { return GTK_WINDOW(g_window); }

void PresentMainWindow() {
  if (g_window) gtk_window_present(GTK_WINDOW(g_window));
}

void ShowBusyCursor(bool busy) {
  if (!g_window) return;
  GdkWindow* gdk = gtk_widget_get_window(g_window);
  if (!gdk) return;
  GdkCursor* cursor = busy ? gdk_cursor_new_from_name(gdk_window_get_display(gdk), "wait") : nullptr;
  gdk_window_set_cursor(gdk, cursor);
  if (cursor) g_object_unref(cursor);
  // Shown now, not when the loop next flushes: the program's thread is about
  // to be busy, and this thread may be drawing frames meanwhile.
  gdk_display_flush(gdk_window_get_display(gdk));
}

void RemoveMadeFolders() { RemoveMadeFoldersNow(); }

void EndProcess() {
  // What the program printed goes out, unless its thread is in the middle of
  // printing (or of opening or closing a file: fflush(nullptr) would wait
  // for the list of streams): the window closes at once whatever that
  // thread is doing, even stopped in a write to a full pipe.
  for (FILE* stream : {stdout, stderr}) {
    if (ftrylockfile(stream) != 0) continue;
    fflush_unlocked(stream);
    funlockfile(stream);
  }
  // The terminal put back, a file half written removed.
  EndProcessNow(0);
}

}  // namespace kit::gtk
