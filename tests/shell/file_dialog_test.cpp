// SPDX-License-Identifier: MIT
// ChoosePictureFile and the Win32 dialogs over the headless backend.
#include <gtest/gtest.h>

#include <string>

#include "kit/display/headless/headless.h"
#include "kit/display/window.h"
#include "kit/utf.h"
#include "shell/choose_picture_file.h"
#include "kit/display/dialogs.h"

namespace {

using kit::headless::ActiveScript;
using kit::headless::LastFileRequest;

void Answer(std::optional<std::string> file) { ActiveScript().files.push_back(std::move(file)); }

// The tests run in one process and the path buffer lives for the run, as in
// the program: each test states what it relies on.
TEST(ChoosePictureFile, CancelGivesAnEmptyStringAndKeepsThePath) {
  Answer("/pictures/first.png");
  EXPECT_EQ(std::u16string(ChoosePictureFile(false).value()), u"/pictures/first.png");
  Answer(std::nullopt);
  LPCWSTR cancelled = ChoosePictureFile(false).value();
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(std::u16string(cancelled), u"");
  EXPECT_EQ(LastFileRequest().initialPath, u"/pictures/first.png");
}

TEST(ChoosePictureFile, TheSaveDialogProposesTheOpenedPicture) {
  Answer("/home/user/照片/猫.jpg");
  EXPECT_EQ(std::u16string(ChoosePictureFile(false).value()), u"/home/user/照片/猫.jpg");
  const kit::FileRequest open = LastFileRequest();
  EXPECT_FALSE(open.save);
  EXPECT_TRUE(open.mustExist);
  EXPECT_FALSE(open.owned);  // owned by the console, which has no window here
  EXPECT_EQ(open.filterName, u"PictureFile (*.*)");
  EXPECT_EQ(open.filterPattern, u"*.*");

  Answer("/home/user/照片/结果.png");
  EXPECT_EQ(std::u16string(ChoosePictureFile(true).value()), u"/home/user/照片/结果.png");
  const kit::FileRequest save = LastFileRequest();
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.initialPath, u"/home/user/照片/猫.jpg");
  EXPECT_FALSE(save.mustExist);  // a new file can be named...
  EXPECT_TRUE(save.confirmOverwrite);  // ...and replacing one is asked first
  EXPECT_EQ(save.filterName, u"PictureFile (*.*)");
}

// A path that does not fit the buffer is told as too long, never taken as a
// cancel, and the path kept for the next dialog is the last one that fitted.
TEST(ChoosePictureFile, APathThatDoesNotFitIsTooLongNotACancel) {
  const std::string fits = "/" + std::string(254, 'a');  // 255 units and the NUL
  Answer(fits);
  EXPECT_EQ(std::u16string(ChoosePictureFile(false).value()).size(), 255u);
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    Answer(fits + "b");
    auto tooLong = ChoosePictureFile(save);
    ASSERT_TRUE(tooLong.is_error());
    EXPECT_EQ(tooLong.error().kind, kit::ErrorKind::NameTooLong);
    // A character outside the BMP counts as two units: 255 characters, 256 units.
    Answer("/😀" + std::string(253, 'a'));
    ASSERT_TRUE(ChoosePictureFile(save).is_error());
    EXPECT_EQ(LastFileRequest().initialPath, kit::ToUtf16(fits));
  }
  Answer(std::nullopt);
  auto cancelled = ChoosePictureFile(false);
  ASSERT_FALSE(cancelled.is_error());
  EXPECT_EQ(std::u16string(cancelled.value()), u"");
}

TEST(GetOpenFileName, FillsTheNameAndOffsets) {
  WCHAR path[64] = u"";
  WCHAR name[8] = u"";
  OPENFILENAMEW dialog{};
  dialog.lpstrFilter = u"Pictures\0*.png\0All\0*.*\0";
  dialog.nFilterIndex = 2;
  dialog.lpstrFile = path;
  dialog.nMaxFile = 64;
  dialog.lpstrFileTitle = name;
  dialog.nMaxFileTitle = 8;
  Answer("/tmp/ab.png");
  ASSERT_TRUE(GetOpenFileNameW(&dialog));
  EXPECT_EQ(std::u16string(path), u"/tmp/ab.png");
  EXPECT_EQ(std::u16string(name), u"ab.png");
  EXPECT_EQ(dialog.nFileOffset, 5);
  EXPECT_EQ(dialog.nFileExtension, 8);
  EXPECT_EQ(LastFileRequest().filterName, u"All");
  EXPECT_EQ(LastFileRequest().filterPattern, u"*.*");
}

TEST(MessageBox, OnlyOkIsYesAndTheOwnerDecidesModality) {
  auto& log = kit::headless::DialogLog();
  ActiveScript().answers = {true, false, false};
  EXPECT_EQ(MessageBoxW(kit::WindowHandle(), u"继续?", u"提示", MB_OKCANCEL), IDOK);
  EXPECT_EQ(MessageBoxW(kit::WindowHandle(), u"继续?", u"提示", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, u"知道了", u"提示", MB_OK), IDOK);  // an OK-only box has no other answer
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.back(), "message 提示 ok 知道了");
}

}  // namespace
