// The demo of key 2: a picture shown through the strokes of a tiled text.
#pragma once

#include "kit/image.h"
#include "win32/types.h"

// `text` is the program's text buffer, `picture` its empty demo picture.
void RunPictureDemo(LPWSTR text, IMAGE* picture);
