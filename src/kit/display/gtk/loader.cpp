// SPDX-License-Identifier: MIT
// The program's backend: the GTK module, loaded when the window opens. Until
// then nothing of the display stack is in the process, so a run that opens
// no window (`textfx render`) pays nothing for it. This file is linked into
// the program; the rest of gtk/ is the module.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/display/backend.h"
#include "kit/display/gtk/module.h"

#ifndef TEXTFX_MODULE_DIR
#error "TEXTFX_MODULE_DIR: the module's folder, relative to the program's"
#endif

namespace kit {
namespace {

// The folder the running program's file is in.
std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || std::size_t(n) >= path.size()) return {};
  path.resize(std::size_t(n));
  return path.substr(0, path.find_last_of('/'));
}

// Where the module may be, in order: beside the program (a build), then
// under the installation's library folder.
std::vector<std::string> ModulePlaces() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  return {folder + "/" TEXTFX_GTK_MODULE, folder + "/" TEXTFX_MODULE_DIR "/" TEXTFX_GTK_MODULE};
}

// The GTK backend from its module, or why there is none.
ErrorOr<std::unique_ptr<Backend>> LoadGtkBackend() {
  const std::vector<std::string> places = ModulePlaces();
  for (const std::string& place : places) {
    if (access(place.c_str(), F_OK) != 0) continue;
    // Never closed: GTK cannot be unloaded, and the window lives as long as
    // the process. Bound lazily, as the program's own libraries are: binding
    // the whole display stack at once costs the first frame milliseconds.
    void* module = dlopen(place.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
      const char* why = dlerror();
      return Error::From(ErrorKind::DisplayModuleBroken, why ? why : "").In(place);
    }
    auto* create = reinterpret_cast<Backend* (*)()>(dlsym(module, "textfx_gtk_backend"));
    if (!create) return Error::From(ErrorKind::DisplayModuleBroken).In(place);  // not this program's
    std::unique_ptr<Backend> backend(create());
    if (!backend) return Error::From(ErrorKind::OutOfMemory);
    return backend;
  }
  // Told by where an installed program has it.
  return Error::From(ErrorKind::DisplayModuleMissing).In(places.empty() ? TEXTFX_GTK_MODULE : places.back());
}

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Stands in for the GTK backend until the window opens, then hands every
// call on to it. Before that, as the GTK backend itself does without a
// window, every dialog answers as cancelled.
class LoadingBackend : public Backend {
 public:
  ErrorOr<void> Open(const std::u16string& title, const DialogWords& words) override {
    if (!loaded_) {
      // Nothing to show a window on: told before the toolkit is loaded.
      if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY"))
        return Error::From(ErrorKind::NoDisplay);
      auto backend = LoadGtkBackend();
      if (!backend) return backend.release_error();
      loaded_ = backend.release_value();
    }
    return loaded_->Open(title, words);
  }

  HWND Handle() override { return loaded_ ? loaded_->Handle() : nullptr; }
  std::u16string Title() override { return loaded_ ? loaded_->Title() : std::u16string(); }

  bool InputBox(const InputRequest& request, std::u16string* text) override {
    return loaded_ && loaded_->InputBox(request, text);
  }

  MessageAnswer MessageBox(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                           bool owned) override {
    return loaded_ ? loaded_->MessageBox(text, caption, buttons, owned) : MessageAnswer::Cancel;
  }

  bool ChooseFile(const FileRequest& request, std::u16string* path) override {
    return loaded_ && loaded_->ChooseFile(request, path);
  }

  void SetBusy(bool busy) override {
    if (loaded_) loaded_->SetBusy(busy);
  }

  [[noreturn]] void WaitForever() override {
    if (loaded_) loaded_->WaitForever();
    for (;;) pause();
  }

 private:
  std::unique_ptr<Backend> loaded_;
};

}  // namespace

std::unique_ptr<Backend> CreateBackend() { return std::make_unique<LoadingBackend>(); }

}  // namespace kit
