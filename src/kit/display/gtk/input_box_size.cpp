// SPDX-License-Identifier: MIT
#include "kit/display/gtk/input_box_size.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace kit::gtk {

// Lays the prompt out off screen with the label's font, size and wrap mode, so the measured height
// matches what the dialog will show.
int PromptHeight(std::string_view promptUtf8, int wrapWidth) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kPromptFamily);
  pango_font_description_set_absolute_size(font, kPromptFontPixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  // Pango reads a negative width as "do not wrap", so a box no wider than the button column is
  // held at 1 px.
  pango_layout_set_width(layout, std::max(1, wrapWidth) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, promptUtf8.data(), int(promptUtf8.size()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  // Pango gives even an empty text one line's height.
  return promptUtf8.empty() ? 0 : height;
}

BoxSize InputBoxSize(std::string_view promptUtf8, int width, int height) {
  if (width > 0 && height > 0) return {width, height};
  const int w = width > 0 ? width : kInputBoxWidth;
  // Growth applies to a height the caller gave as well: at 0 x 0 a prompt 60 px high, wrapped at
  // 267, adds 15 and gives 357 x 108.
  const int extra = std::max(0, PromptHeight(promptUtf8, w - kButtonColumn) - kPromptRoom);
  return {w, (height > 0 ? height : kInputBoxHeight) + extra};
}

}  // namespace kit::gtk
