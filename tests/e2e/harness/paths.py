# SPDX-License-Identifier: MIT
"""Where the build put what the tests run (set by CTest): the program, its
headless twin and the small X clients of tests/e2e/tools."""
import os

EXE = os.environ.get("TEXTFX_EXE", "")
HEADLESS_EXE = os.environ.get("TEXTFX_HEADLESS_EXE", "")
TOOLS = os.environ.get("TEXTFX_TOOLS", "")
