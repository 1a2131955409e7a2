// SPDX-License-Identifier: MIT
// The demos rendered into picture files without a window, for scripts and
// servers: the same flow as the window's, its questions answered by the
// command line's options.
#pragma once

#include "shell/command_line.h"

// Renders what `line` asks for (its action is Render) and saves it; returns
// the exit status. Every failure is one line on stderr and writes nothing.
int RunRender(const CommandLine& line);
