// SPDX-License-Identifier: MIT
// A display backend without a display: the window is the framebuffer alone,
// the dialogs are answered from a script, and the final wait writes the
// window's pixels to a file and ends the process.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/display/backend.h"
#include "kit/display/headless/headless.h"
#include "kit/display/keyboard.h"
#include "kit/framebuffer.h"
#include "kit/utf.h"

namespace kit {
namespace {

// Loads the script once, at construction, and then uses it up: each dialog takes the front entry
// of the queue for its kind, so answers are matched by order and not by prompt. Dialogs pass
// through Log before they are answered, which feeds the dialog log, the timeline and, when one is
// named, the log file. The accessors in kit::headless reach this same state through the current
// backend, so a test can refill a queue between dialogs.
class HeadlessBackend : public Backend {
 public:
  HeadlessBackend() {
    if (const char* path = std::getenv("TEXTFX_SCRIPT")) {
      std::ifstream file(path);
      std::stringstream text;
      text << file.rdbuf();
      std::string error;
      // Copying through rdbuf() leaves the state of `file` alone, so `!file` means the open
      // failed; an empty script still goes to ParseScript.
      if (!file || !headless::ParseScript(text.str(), &script_, &error)) {
        std::fprintf(stderr, "textfx-headless: %s: %s\n", path, file ? error.c_str() : "cannot read");
        std::exit(2);
      }
    }
  }

  ErrorOr<void> Open(const std::u16string& title, const DialogWords&) override {
    title_ = title;
    // -1 counts as a given choice, so the key read does not fall back to opening /dev/tty.
    UseTerminalForKeys(-1);  // the script is the only keyboard
    for (int key : script_.keys) PushWindowKey(key);
    // Without script keys a key read returns -1 at once; with them, a read past the last one waits
    // for another PushWindowKey.
    SetWindowKeysAvailable(!script_.keys.empty());
    // The hook is a plain function pointer, so the lambda cannot capture `this` and finds the
    // backend again through CurrentBackend().
    if (!script_.menuPath.empty())
      RunBeforeNextKeyRead([] { WriteFrame(static_cast<HeadlessBackend&>(CurrentBackend()).script_.menuPath); });
    return {};
  }

  HWND Handle() override { return reinterpret_cast<HWND>(this); }
  std::u16string Title() override { return title_; }

  bool InputBox(const InputRequest& request, std::u16string* text) override {
    Log("input " + ToUtf8(request.prompt));
    // With no text left the box is still confirmed, and `*text` stays as the caller passed it.
    if (!script_.texts.empty()) {
      *text = script_.texts.front();
      script_.texts.pop_front();
    }
    return true;
  }

  MessageAnswer MessageBox(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                           bool) override {
    Log("message " + ToUtf8(caption) + (buttons == MessageButtons::Ok ? " ok " : " okcancel ") + ToUtf8(text));
    bool ok = true;
    if (!script_.answers.empty()) {
      ok = script_.answers.front();
      script_.answers.pop_front();
    }
    // An Ok-only box also uses up an answer, but a scripted cancel shows only in an okcancel box.
    return ok || buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
  }

  bool ChooseFile(const FileRequest& request, std::u16string* path) override {
    lastFileRequest_ = request;
    Log(std::string(request.save ? "save " : "open ") + ToUtf8(request.initialPath));
    // Unlike the other dialogs, an empty queue here means cancelled.
    if (script_.files.empty()) return false;
    auto choice = script_.files.front();
    script_.files.pop_front();
    if (!choice) return false;
    *path = ToUtf16(*choice);
    return true;
  }

  void SetBusy(bool busy) override {
    if (busy == busy_) return;
    busy_ = busy;
    timeline_.push_back(busy ? "busy" : "not busy");
  }

  [[noreturn]] void WaitForever() override {
    if (!script_.framePath.empty()) WriteFrame(script_.framePath);
    Log("idle");
    // _Exit flushes no stdio buffers and runs no atexit handlers, so pending output must go out
    // first.
    std::fflush(nullptr);
    std::_Exit(0);
  }

 private:
  void Log(const std::string& line) {
    log_.push_back(line);
    timeline_.push_back(busy_ ? "(busy) " + line : line);
    if (script_.logPath.empty()) return;
    // Opened and closed for each line, so the line is written out before _Exit can skip any
    // destructor.
    std::ofstream(script_.logPath, std::ios::app) << line << '\n';
  }

  static void WriteFrame(const std::string& path) {
    Canvas& window = WindowCanvas();
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << window.width() << ' ' << window.height() << "\n255\n";
    for (int y = 0; y < window.height(); ++y)
      for (int x = 0; x < window.width(); ++x) {
        const COLORREF c = window.at(x, y);
        const char rgb[3] = {char(GetRValue(c)), char(GetGValue(c)), char(GetBValue(c))};
        out.write(rgb, 3);
      }
  }

  // Tests read and fill the state through headless.h.
  friend headless::Script& headless::ActiveScript();
  friend std::vector<std::string>& headless::DialogLog();
  friend std::vector<std::string>& headless::Timeline();
  friend const FileRequest& headless::LastFileRequest();

  headless::Script script_;
  std::vector<std::string> log_;
  std::vector<std::string> timeline_;
  bool busy_ = false;
  FileRequest lastFileRequest_;
  std::u16string title_;
};

}  // namespace

std::unique_ptr<Backend> CreateBackend() { return std::make_unique<HeadlessBackend>(); }

namespace headless {
// The unchecked cast holds because CreateBackend makes a HeadlessBackend.
Script& ActiveScript() { return static_cast<HeadlessBackend&>(CurrentBackend()).script_; }
std::vector<std::string>& DialogLog() { return static_cast<HeadlessBackend&>(CurrentBackend()).log_; }
std::vector<std::string>& Timeline() { return static_cast<HeadlessBackend&>(CurrentBackend()).timeline_; }
const FileRequest& LastFileRequest() { return static_cast<HeadlessBackend&>(CurrentBackend()).lastFileRequest_; }
}  // namespace headless

}  // namespace kit
