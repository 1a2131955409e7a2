// Placeholder until the effect lands.
#include "effects/effects.h"
void DrawGradientText(LPCWSTR) {}
