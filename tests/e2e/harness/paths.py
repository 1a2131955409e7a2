# SPDX-License-Identifier: MIT
"""Where the build put what the tests run (set by CTest): the program, its
headless twin and the small X clients of tests/e2e/tools; where the tests
leave what a person may want to see."""
import os
import tempfile

EXE = os.environ.get("TEXTFX_EXE", "")
HEADLESS_EXE = os.environ.get("TEXTFX_HEADLESS_EXE", "")
TOOLS = os.environ.get("TEXTFX_TOOLS", "")


def artefact(name):
    """Where a test keeps `name` for a person to look at after the run (its
    screenshots): the build's tests/e2e/artefacts."""
    folder = os.path.join(os.environ.get("TEXTFX_BUILD") or tempfile.gettempdir(), "tests", "e2e", "artefacts")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)
