// SPDX-License-Identifier: MIT
#include "kit/display/gtk/key_codes.h"

#include "kit/display/keyboard.h"

namespace kit::gtk {
namespace {

// Negative because 0 is already the code of a function key; the window's key handler queues only
// codes from 0 up.
constexpr int kNoKey = -1;

// The KP_ names are what the keypad sends when it acts as navigation keys; its digits have keyvals
// of their own and reach the character path.
bool IsExtendedKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Up: case GDK_KEY_Down: case GDK_KEY_Left: case GDK_KEY_Right:
    case GDK_KEY_Home: case GDK_KEY_End: case GDK_KEY_Insert: case GDK_KEY_Delete:
    case GDK_KEY_Page_Up: case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Up: case GDK_KEY_KP_Down: case GDK_KEY_KP_Left: case GDK_KEY_KP_Right:
    case GDK_KEY_KP_Home: case GDK_KEY_KP_End: case GDK_KEY_KP_Insert: case GDK_KEY_KP_Delete:
    case GDK_KEY_KP_Page_Up: case GDK_KEY_KP_Page_Down:
      return true;
    default:
      return false;
  }
}

bool IsModifierKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_Hyper_L: case GDK_KEY_Hyper_R:
    case GDK_KEY_Caps_Lock: case GDK_KEY_Shift_Lock: case GDK_KEY_Num_Lock: case GDK_KEY_Scroll_Lock:
    case GDK_KEY_ISO_Level3_Shift: case GDK_KEY_ISO_Level5_Shift: case GDK_KEY_Mode_switch:
      return true;
    default:
      return false;
  }
}

// Ctrl with a letter or one of [ \ ] gives the ASCII control code.
int ControlCode(gunichar c) {
  // Folding case first makes Ctrl+c and Ctrl+Shift+C alike: 0x63 becomes 0x43, and its low five
  // bits are 3.
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if ((c >= 'A' && c <= 'Z') || c == '[' || c == '\\' || c == ']') return int(c & 0x1F);
  return kNoKey;
}

}  // namespace

int ConsoleKeyCode(guint keyval, GdkModifierType state) {
  if (IsModifierKey(keyval)) return kNoKey;
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter:
      return '\r';
    case GDK_KEY_Escape:
      return 0x1B;
    case GDK_KEY_BackSpace:
      return '\b';
    // Shift+Tab usually arrives as ISO_Left_Tab.
    case GDK_KEY_Tab: case GDK_KEY_KP_Tab: case GDK_KEY_ISO_Left_Tab:
      return '\t';
    default:
      break;
  }
  if (IsExtendedKey(keyval)) return kExtendedKey;
  // Relies on the F-key values being consecutive.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return kFunctionKey;

  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0) return kNoKey;
  // Ctrl with a character that has no control code falls through, so Ctrl+1 gives plain '1'.
  if (state & GDK_CONTROL_MASK) {
    const int control = ControlCode(c);
    if (control != kNoKey) return control;
  }
  if (c < 0x80) return int(c);
  // g_unichar_to_utf8 writes up to six bytes and no terminator.
  char utf8[6];
  g_unichar_to_utf8(c, utf8);
  // The cast keeps the lead byte positive: é is C3 A9 and returns 195, where a signed char would
  // turn negative and be dropped as no key.
  return static_cast<unsigned char>(utf8[0]);
}

}  // namespace kit::gtk
