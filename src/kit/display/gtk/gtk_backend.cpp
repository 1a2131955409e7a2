// SPDX-License-Identifier: MIT
// The GTK 3 display backend. GTK runs on a thread of the kit's own; the
// program's thread asks it for dialogs through CallOnGtkThread and sleeps
// until they are answered. The framebuffer lock is never held meanwhile.
#include <unistd.h>

#include <new>

#include "kit/display/backend.h"
#include "kit/display/gtk/dialogs.h"
#include "kit/display/gtk/gtk_call.h"
#include "kit/display/gtk/module.h"
#include "kit/display/gtk/window_thread.h"
#include "kit/display/keyboard.h"
#include "kit/utf.h"

namespace kit {
namespace {

class GtkBackend : public Backend {
 public:
  ErrorOr<void> Open(const std::u16string& title, const DialogWords& words) override {
    if (open_) return {};
    gtk::SetDialogWords(words);
    Error error = Error::From(ErrorKind::DisplayFailed);
    if (!gtk::StartWindowThread(ToUtf8(title), &error)) return error;
    title_ = title;
    open_ = true;
    SetWindowKeysAvailable(true);
    return {};
  }

  HWND Handle() override { return open_ ? reinterpret_cast<HWND>(this) : nullptr; }
  std::u16string Title() override { return title_; }

  // Without a window there is no display to show a dialog on: every dialog
  // then answers as cancelled.
  bool InputBox(const InputRequest& request, std::u16string* text) override {
    if (!open_) return false;
    gtk::InputAnswer answer;
    gtk::CallOnGtkThread([&](gtk::Call* call) { gtk::ShowInputBox(gtk::MainWindow(), request, &answer, call); });
    if (answer.confirmed) *text = std::move(answer.text);
    return answer.confirmed;
  }

  MessageAnswer MessageBox(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                           bool owned) override {
    if (!open_) return MessageAnswer::Cancel;
    MessageAnswer answer = MessageAnswer::Cancel;
    gtk::CallOnGtkThread([&](gtk::Call* call) {
      gtk::ShowMessageBox(owned ? gtk::MainWindow() : nullptr, text, caption, buttons, &answer, call);
    });
    return answer;
  }

  bool ChooseFile(const FileRequest& request, std::u16string* path) override {
    if (!open_) return false;
    gtk::FileAnswer answer;
    gtk::CallOnGtkThread([&](gtk::Call* call) {
      gtk::ShowFileChooser(request.owned ? gtk::MainWindow() : nullptr, request, &answer, call);
    });
    if (answer.chosen) *path = std::move(answer.path);
    return answer.chosen;
  }

  void SetBusy(bool busy) override {
    if (!open_) return;
    gtk::CallOnGtkThread([busy](gtk::Call* call) {
      gtk::ShowBusyCursor(busy);
      call->Finish();
    });
  }

  [[noreturn]] void WaitForever() override {
    // Closing the window ends the process from the GTK thread.
    for (;;) pause();
  }

 private:
  bool open_ = false;
  std::u16string title_;
};

}  // namespace
}  // namespace kit

kit::Backend* textfx_gtk_backend() { return new (std::nothrow) kit::GtkBackend; }
