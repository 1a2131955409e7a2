// SPDX-License-Identifier: MIT
// textfx: draws a line of text in one of three effects.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "demos/demos.h"
#include "kit/kit.h"
#include "kit/process_end.h"
#include "shell/command_line.h"
#include "shell/failure_text.h"
#include "shell/menu.h"
#include "shell/render.h"
#include "shell/window_face.h"
#include "shell/words.h"
#include "version.h"

namespace {

// The help or the version on standard output; a text that did not all get
// there (a full disk, a closed descriptor) is a failure, not a success.
int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno;
  std::fputs(OutputUnwritableLine(std::strerror(error)).c_str(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A file that outgrows the size limit (ulimit -f) is a failed write, told
  // and cleaned up as any other, not the end of the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::Help:
      return Print(UsageText());
    case CommandLine::Action::Version:
      return Print("textfx " TEXTFX_VERSION "\n");
    case CommandLine::Action::Wrong:
      std::fputs(WrongCommandLineText(line).c_str(), stderr);
      return kWrongCommandLineStatus;
    case CommandLine::Action::Render:
      return RunRender(line);
    case CommandLine::Action::Window:
      break;
  }

  if (auto opened = kit::TryOpenWindow(640, 480, DisplayWords()); opened.is_error()) {
    std::fprintf(stderr, "textfx: %s\n", WindowFailureLine(opened.error()).c_str());
    std::fflush(nullptr);
    kit::EndProcessNow(1);
  }
  DrawMenu();
  const char key = static_cast<char>(kit::ReadConsoleKey() & 0xFF);
  WindowFace face;
  RunDemo(DemoForKey(key), face);
  kit::WaitForever();
}
