// textfx: draws a line of text in one of three effects.
#include <cstdio>

#include "effects/demos.h"
#include "kit/kit.h"
#include "shell/command_line.h"
#include "shell/menu.h"
#include "shell/picture_demo.h"
#include "shell/render.h"
#include "shell/text_prompt.h"
#include "version.h"

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::Help:
      std::fputs(UsageText(), stdout);
      return 0;
    case CommandLine::Action::Version:
      std::puts("textfx " TEXTFX_VERSION);
      return 0;
    case CommandLine::Action::Refuse:
      std::fprintf(stderr, "textfx: %s\n\n%s", line.error.c_str(), UsageText());
      return kUsageStatus;
    case CommandLine::Action::Render:
      return RunRender(line);
    case CommandLine::Action::Window:
      break;
  }

  kit::OpenWindow(640, 480, 0);
  DrawMenu();

  const char key = static_cast<char>(kit::ReadConsoleKey() & 0xFF);
  kit::ClearTarget();

  WCHAR text[kTextCapacity];
  for (WCHAR& unit : text) unit = 0;
  IMAGE picture(0, 0);

  if (key == '1')
    RunGradientDemo(text);
  else if (key == '2')
    RunPictureDemo(text, &picture);
  else if (key == '3')
    Run3DDemo(text);

  kit::WaitForever();
}
