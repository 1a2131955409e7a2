// The graphics kit, as the program sees it.
#pragma once

#include "kit/draw.h"
#include "kit/image.h"
#include "kit/keyboard.h"
#include "kit/picture.h"
#include "kit/target.h"
#include "kit/text.h"
#include "kit/window.h"
#include "win32/types.h"
