// SPDX-License-Identifier: MIT
// Window keys become the codes the console key read gives.
#include <gtest/gtest.h>

#include "kit/display/gtk/key_codes.h"

namespace {

using kit::gtk::ConsoleKeyCode;

// Runs ConsoleKeyCode over a table of GDK key values and modifier states and compares the one int
// it returns. Characters give their ASCII code or, beyond ASCII, the first byte of their UTF-8
// form. The cursor and editing keys listed share 0xE0, the function keys give 0, and keys that
// produce no character give -1, so 0 must not be taken for "no key".
TEST(WindowKeyCodes, EachKeyGivesTheConsoleCode) {
  struct Case {
    const char* name;
    guint keyval;
    GdkModifierType state;
    int code;
  };
  const auto none = GdkModifierType(0);
  // Ctrl keeps the low five bits of a letter or bracket: 'c' (0x63) and 'C' (0x43) both give 3,
  // '[' (0x5B) gives 27. A digit is exempt, or '1' (0x31) would turn into 17. Key values from
  // 0x1000000 up carry a code point: 0x1004E2D is U+4E2D, whose UTF-8 form starts with 0xE4.
  const Case cases[] = {
      {"letter", GDK_KEY_a, none, 'a'},
      {"capital with Shift", GDK_KEY_A, GDK_SHIFT_MASK, 'A'},
      {"menu digit", GDK_KEY_1, none, '1'},
      {"keypad digit", GDK_KEY_KP_3, GDK_MOD2_MASK, '3'},
      {"Enter", GDK_KEY_Return, none, 13},
      {"keypad Enter", GDK_KEY_KP_Enter, none, 13},
      {"Escape", GDK_KEY_Escape, none, 27},
      {"Backspace", GDK_KEY_BackSpace, none, 8},
      {"Tab", GDK_KEY_Tab, none, 9},
      {"Shift+Tab", GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, 9},
      {"Ctrl+C", GDK_KEY_c, GDK_CONTROL_MASK, 3},
      {"Ctrl+Shift+C", GDK_KEY_C, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), 3},
      {"Ctrl+[", GDK_KEY_bracketleft, GDK_CONTROL_MASK, 27},
      {"Ctrl+digit keeps the digit", GDK_KEY_1, GDK_CONTROL_MASK, '1'},
      {"Up", GDK_KEY_Up, none, 0xE0},
      {"keypad Left", GDK_KEY_KP_Left, none, 0xE0},
      {"Delete, not DEL", GDK_KEY_Delete, none, 0xE0},
      {"Home", GDK_KEY_Home, none, 0xE0},
      {"Page Down", GDK_KEY_Page_Down, none, 0xE0},
      {"Insert", GDK_KEY_Insert, none, 0xE0},
      {"F1", GDK_KEY_F1, none, 0},
      {"F12", GDK_KEY_F12, none, 0},
      {"accented letter: first UTF-8 byte", GDK_KEY_eacute, none, 0xC3},
      {"Chinese character: first UTF-8 byte", 0x1004E2D, none, 0xE4},
      {"emoji: first UTF-8 byte", 0x101F600, none, 0xF0},
      {"Shift alone", GDK_KEY_Shift_L, none, -1},
      {"Ctrl alone", GDK_KEY_Control_R, GDK_CONTROL_MASK, -1},
      {"Alt alone", GDK_KEY_Alt_L, none, -1},
      {"Caps Lock", GDK_KEY_Caps_Lock, none, -1},
      {"AltGr", GDK_KEY_ISO_Level3_Shift, none, -1},
      {"dead key", GDK_KEY_dead_acute, none, -1},
      {"key without a character", GDK_KEY_Print, none, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleKeyCode(c.keyval, c.state), c.code) << c.name;
}

}  // namespace
