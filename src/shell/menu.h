// SPDX-License-Identifier: MIT
// The menu that the window shows until a key is pressed.
#pragma once

// Draws the menu line at (0, 0) and the credit line at (0, 20) on the
// current target.
void DrawMenu();
