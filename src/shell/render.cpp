// SPDX-License-Identifier: MIT
#include "shell/render.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "demos/demos.h"
#include "kit/kit.h"
#include "kit/utf.h"
#include "shell/failure_text.h"
#include "shell/given_text.h"
#include "shell/menu.h"

namespace {

constexpr int kFailureStatus = 1;

// Who answers a demo run by `render`: every answer comes from the command
// line, known before the demo starts. A notice is not shown; a failure is one
// line on stderr.
class CommandLineFace final : public Face {
 public:
  CommandLineFace(std::u16string text, std::u16string picture, bool wrap, std::u16string output)
      : text_(std::move(text)), picture_(std::move(picture)), wrap_(wrap), output_(std::move(output)) {}

  void AskForText(LPWSTR buffer, LPCWSTR) override {
    // The text was checked to fit; the buffer is all zero, so it ends in a NUL.
    text_.copy(buffer, std::min<std::size_t>(text_.size(), kTextCapacity - 1));
  }
  kit::ErrorOr<std::u16string> ChooseFile(FileChoice choice) override {
    return choice == FileChoice::Open ? picture_ : output_;
  }
  bool Ask(Question question, LPCWSTR) override { return question == Question::MayWrap ? wrap_ : true; }
  void Tell(LPCWSTR) override {}
  void Fail(const Failure& failure) override;
  void BeginWork(Work work) override;
  void EndWork() override {}
  bool AnswersUpFront() const override { return true; }

  bool failed() const { return failed_; }

 private:
  std::u16string text_, picture_;
  bool wrap_;
  std::u16string output_;
  bool failed_ = false;
};

void Say(const std::string& line) { std::fprintf(stderr, "textfx: %s\n", line.c_str()); }

void CommandLineFace::Fail(const Failure& failure) {
  // What follows a failure is its consequence, not another one: one line.
  if (failed_) return;
  failed_ = true;
  Say(FailureLine(failure));
}

// A step of the work, said on a terminal only: a script's stderr stays quiet.
void Progress(const char* step) {
  if (isatty(STDERR_FILENO)) std::fprintf(stderr, "textfx: %s…\n", step);
}

void CommandLineFace::BeginWork(Work work) {
  switch (work) {
    case Work::Loading:
      Progress("载入图片");
      break;
    case Work::Drawing:
      Progress("绘制");
      break;
    case Work::Saving:
      Progress("保存");
      break;
    case Work::WholeJob:
      Progress("载入图片、绘制并保存");
      break;
  }
}

// A file name from the command line for the kit, which takes UTF-16; the
// reason when it is not UTF-8.
std::optional<std::string> FileName(const std::string& given, std::u16string* name) {
  if (!g_utf8_validate(given.data(), gssize(given.size()), nullptr) || given.find('\0') != std::string::npos)
    return FileNameNotUtf8Line(given);
  *name = kit::ToUtf16(given);
  return std::nullopt;
}

int Failed(const std::string& why) {
  Say(why);
  return kFailureStatus;
}

}  // namespace

int RunRender(const CommandLine& line) {
  // Standard input as given: once closed, another file opened later may take
  // its number, and must not be read as the text.
  const int input = fcntl(STDIN_FILENO, F_GETFD) == -1 ? -1 : STDIN_FILENO;
  // Nothing typed into the terminal during the render is shown, and it is
  // discarded at the end instead of reaching the shell; a text typed there
  // for `--text -` is echoed until it is read.
  if (input < 0 || !isatty(input)) kit::SilenceTerminal();

  // Everything that can be refused is looked at before any work is done.
  std::u16string output;
  if (auto why = FileName(line.output, &output)) return Failed(*why);
  if (auto named = kit::CheckPictureName(output.c_str()); named.is_error())
    return Failed(FailureLine(Failure(Failure::Step::Save, named.release_error(), output)));

  std::u16string text, picture;
  if (line.demo) {
    if (auto why = GivenText(*line.text, input, &text)) return Failed(*why);
    if (line.demo->takesPicture)
      if (auto why = FileName(*line.picture, &picture)) return Failed(*why);
  }
  kit::SilenceTerminal();
  CommandLineFace face(std::move(text), std::move(picture), line.wrap, output);

  // The window's flow, without the window: its framebuffer exists without a
  // display.
  kit::SelectTarget(nullptr);
  DrawMenu();
  // The demos that save their result do it themselves; of the others, and
  // of the menu, the window is the result.
  const bool savesItself = line.demo && line.demo->takesPicture;
  if (line.demo) {
    if (!savesItself) Progress("绘制");
    RunDemo(line.demo, face);
  }
  if (face.failed()) return kFailureStatus;
  if (savesItself) return 0;

  Progress("保存");
  const IMAGE frame = kit::CopyOfWindow();
  if (auto saved = kit::SavePicture(output.c_str(), &frame); saved.is_error()) {
    Failure failure{Failure::Step::Save, saved.release_error(), output};
    struct stat info;
    failure.oldFileKept = stat(line.output.c_str(), &info) == 0;  // a link that leads nowhere kept no file
    face.Fail(failure);
    return kFailureStatus;
  }
  return 0;
}
