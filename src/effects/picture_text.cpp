// Placeholder until the effect lands.
#include "effects/effects.h"
void DrawPictureText(IMAGE, LPCWSTR, IMAGE*, bool) {}
