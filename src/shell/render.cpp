// SPDX-License-Identifier: MIT
#include "shell/render.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "demos/demos.h"
#include "kit/kit.h"
#include "kit/picture/file_output.h"
#include "kit/process_end.h"
#include "kit/utf.h"
#include "shell/failure_text.h"
#include "shell/given_text.h"
#include "shell/menu.h"
#include "shell/progress_line.h"
#include "shell/words.h"

namespace {

constexpr int kFailureStatus = 1;

// Who answers a demo run by `render`: every answer comes from the command
// line, known before the demo starts. A notice is not shown; a failure is one
// line on stderr.
class CommandLineFace final : public Face {
 public:
  CommandLineFace(std::u16string text, std::u16string picture, bool wrap, std::u16string output,
                  kit::SaveSettings settings, bool pictureFromInput)
      : text_(std::move(text)), picture_(std::move(picture)), wrap_(wrap), output_(std::move(output)),
        settings_(std::move(settings)), pictureFromInput_(pictureFromInput) {}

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
  void EndWork() override {
    if (line_) line_->End();
    line_.reset();
  }
  bool AnswersUpFront() const override { return true; }
  kit::SaveSettings SaveSettings() const override { return settings_; }
  void RowsDone(int done, int total) override {
    if (line_) line_->Advance(done, total, ProgressLine::Clock::now());
  }

  bool failed() const { return failed_; }
  // Whether the failure was the reader of standard output going away.
  bool readerGone() const { return readerGone_; }
  // How the lines name `file`: its name, or the standard stream it stands for.
  std::string Name(const std::u16string& file) const;

 private:
  std::u16string text_, picture_;
  bool wrap_;
  std::u16string output_;
  kit::SaveSettings settings_;
  bool pictureFromInput_;
  bool failed_ = false;
  bool readerGone_ = false;
  std::optional<ProgressLine> line_;  // on a terminal, while work is under way
};

void Say(const std::string& line) { std::fprintf(stderr, "textfx: %s\n", line.c_str()); }

std::string CommandLineFace::Name(const std::u16string& file) const {
  if (pictureFromInput_ && file == picture_) return kStandardInputWords;
  if (settings_.descriptor >= 0 && file == output_) return kStandardOutputWords;
  return Printable(kit::ToUtf8(file));
}

void CommandLineFace::Fail(const Failure& given) {
  // What follows a failure is its consequence, not another one: one line.
  if (failed_) return;
  failed_ = true;
  EndWork();
  Failure failure = given;
  // Nothing was there to keep when the bytes went to standard output.
  if (settings_.descriptor >= 0) failure.oldFileKept = false;
  // A reader that stopped reading (`| head -c 10`) did so on purpose: the
  // render ends as a filter does then, without a word.
  readerGone_ = settings_.descriptor >= 0 && failure.step == Failure::Step::Save &&
                failure.error.kind == kit::ErrorKind::ReaderGone;
  if (readerGone_) return;
  Say(FailureLine(failure, Name(failure.file)));
}

// A step of the work, said on a terminal only: a script's stderr stays quiet.
void Progress(Work work) {
  if (isatty(STDERR_FILENO)) std::fprintf(stderr, "%s\n", ProgressWords(WorkWords(work)).c_str());
}

void WriteToStderr(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

void CommandLineFace::BeginWork(Work work) {
  if (!isatty(STDERR_FILENO)) return;
  EndWork();
  line_.emplace(ProgressWords(WorkWords(work)), WriteToStderr);
  line_->Begin();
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

// The file the picture is read from when it comes on standard input: the
// descriptor itself, whatever it is (a file, a pipe).
constexpr char16_t kStandardInputPath[] = u"/proc/self/fd/0";

// Ends a render whose picture went to standard output: its last bytes may
// fail only as the descriptor is closed.
int Succeeded(const CommandLine& line) {
  if (line.outputToStandardOutput && close(STDOUT_FILENO) != 0 && errno != EINTR)
    return Failed(FailureLine(Failure(Failure::Step::Save, kit::picture::FileError(errno)), kStandardOutputWords));
  return 0;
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
  kit::SaveSettings settings;
  if (line.format) settings.format = kit::ToUtf16(*line.format);
  settings.quality = line.quality;
  std::u16string output;
  if (line.outputToStandardOutput) {
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) return Failed(kOutputClosedWords);
    if (isatty(STDOUT_FILENO)) return Failed(kOutputIsTerminalWords);
    settings.descriptor = STDOUT_FILENO;
    // A reader that goes away ends the render by SIGPIPE, as it ends a cat:
    // once the terminal is put back and no half-written file is left.
    std::signal(SIGPIPE, SIG_IGN);
    output = kit::ToUtf16(line.output);
  } else if (auto why = FileName(line.output, &output)) {
    return Failed(*why);
  }
  if (auto named = kit::CheckPictureName(output.c_str(), settings); named.is_error())
    return Failed(FailureLine(Failure(Failure::Step::Save, named.release_error(), output),
                              line.outputToStandardOutput ? std::string(kStandardOutputWords) : Printable(line.output)));

  std::u16string text, picture;
  if (line.demo) {
    if (auto why = GivenText(*line.text, input, &text)) return Failed(*why);
    if (line.pictureFromInput) {
      if (input < 0) return Failed(FailureLine(Failure::Step::Load, kStandardInputWords, kInputClosedWords));
      if (isatty(input)) return Failed(FailureLine(Failure::Step::Load, kStandardInputWords, kInputIsTerminalWords));
      picture = kStandardInputPath;
    } else if (line.demo->takesPicture) {
      if (auto why = FileName(*line.picture, &picture)) return Failed(*why);
    }
  }
  kit::SilenceTerminal();
  CommandLineFace face(std::move(text), picture, line.wrap, output, settings, line.pictureFromInput);

  // The window's flow, without the window: its framebuffer exists without a
  // display.
  kit::SelectTarget(nullptr);
  DrawMenu();
  // The demos that save their result do it themselves; of the others, and
  // of the menu, the window is the result.
  const bool savesItself = line.demo && line.demo->takesPicture;
  if (line.demo) {
    if (!savesItself) Progress(Work::Drawing);
    RunDemo(line.demo, face);
  }
  if (face.readerGone()) kit::EndBySignal(SIGPIPE);
  if (face.failed()) return kFailureStatus;
  if (savesItself) return Succeeded(line);

  Progress(Work::Saving);
  const IMAGE frame = kit::CopyOfWindow();
  if (auto saved = kit::SavePicture(output.c_str(), &frame, settings); saved.is_error()) {
    Failure failure{Failure::Step::Save, saved.release_error(), output};
    struct stat info;
    // Followed through links: a link that leads nowhere kept no file.
    failure.oldFileKept = !line.outputToStandardOutput && stat(line.output.c_str(), &info) == 0;
    face.Fail(failure);
    if (face.readerGone()) kit::EndBySignal(SIGPIPE);
    return kFailureStatus;
  }
  return Succeeded(line);
}
