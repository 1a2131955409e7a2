# SPDX-License-Identifier: MIT
"""Following the program's dialogs under X: the next one to open, with the
focus, and its closing. For a test case with `display`, `program` and
`shown`, the set of the program's windows already seen (the main window
first)."""
from harness.waiting import wait_for


class DialogSteps:
    def next_dialog(self, title):
        """The program's next window, titled `title` and with the focus."""
        dialog = self.display.wait_window(self.program.pid, exclude=self.shown, what=f"the dialog {title}")
        self.shown.add(dialog)
        self.assertIn(f'"{title}"', self.display.property(dialog, "_NET_WM_NAME"))
        wait_for(lambda: self.display.focused() == dialog, what=f"the dialog {title} to have the focus")
        return dialog

    def gone(self, dialog):
        wait_for(lambda: dialog not in self.display.windows(self.program.pid), what="the dialog to close")
