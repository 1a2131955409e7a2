// SPDX-License-Identifier: MIT
// The graphics kit, as the program sees it.
#pragma once

#include "kit/draw.h"
#include "kit/image.h"
#include "kit/display/keyboard.h"
#include "kit/picture/picture.h"
#include "kit/target.h"
#include "kit/text/text.h"
#include "kit/display/input_box.h"
#include "kit/display/window.h"
#include "win32/types.h"
