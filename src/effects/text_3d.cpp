// Placeholder until the effect lands.
#include "effects/effects.h"
void Draw3DText(LPCWSTR) {}
