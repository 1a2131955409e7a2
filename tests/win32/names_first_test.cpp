// SPDX-License-Identifier: MIT
// The Win32 names before the C libraries that define TRUE and FALSE of their own.
#include "kit/kit.h"
#include "win32/dialogs.h"
#include "win32/strings.h"
#include "win32/types.h"

#include <glib.h>
#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

namespace {

BOOL Answer(bool yes) { return yes ? TRUE : FALSE; }

TEST(Win32Names, BeforeGLibAndLibjpegTrueIsOneAndFalseZero) {
  EXPECT_EQ(Answer(true), 1);
  EXPECT_EQ(Answer(false), 0);
  const gboolean glibYes = TRUE;
  const boolean jpegNo = FALSE;
  EXPECT_EQ(glibYes, 1);
  EXPECT_EQ(jpegNo, 0);
}

}  // namespace
