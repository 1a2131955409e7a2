// The effects rendered into picture files without a window: the same
// drawing as the window's, for scripts and servers.
#pragma once

#include "shell/command_line.h"

// Renders what `line` asks for (its action is Render) and saves it; returns
// the exit status. Every refusal is one line on stderr and writes nothing.
int RunRender(const CommandLine& line);
