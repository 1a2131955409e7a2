/*
 * Leads the user through one run with modal boxes: choose and load a picture, enter a text, draw,
 * show the result and save it if wanted. The caller's image carries the work between steps:
 * loading fills it, drawing takes it as both source and target, and showing and saving read the
 * result from it. A failed or cancelled load does not end the run, so the later steps also meet a
 * picture that was never filled. The busy state is lifted after each long step, before the next
 * box opens.
 */
#include "shell/picture_demo.h"

#include <string>

#include "effects/effects.h"
#include "kit/kit.h"
#include "shell/choose_picture_file.h"
#include "shell/text_prompt.h"
#include "kit/display/dialogs.h"

namespace {

const WCHAR kCaption[] = u"提示";

// Tells the user why the picture they chose was not loaded; the demo goes on
// with an empty picture.
void ReportLoadFailure(kit::ErrorKind failure) {
  const WCHAR* reason = nullptr;
  switch (failure) {
    case kit::ErrorKind::NotAPicture:
      reason = u"图片没有载入：这个文件不是图片，或者已经损坏。";
      break;
    // Two kinds share one message, since for the user both mean the picture needs more memory than
    // there is.
    case kit::ErrorKind::TooLarge:
    case kit::ErrorKind::OutOfMemory:
      reason = u"图片没有载入：图片太大，这台电脑的内存容纳不下。";
      break;
    default:
      reason = u"图片没有载入：无法打开这个文件。";
      break;
  }
  MessageBoxW(kit::WindowHandle(), reason, kCaption, MB_OK);
}

// Tells the user why a save they asked for wrote nothing.
void ReportSaveFailure(const kit::ErrorOr<void>& saved) {
  // Success is silent, and the error below is read only once a failure is certain.
  if (saved) return;
  const WCHAR* reason = nullptr;
  switch (saved.error().kind) {
    case kit::ErrorKind::NothingToSave:
      reason = u"图像没有保存：没有可保存的图像（没有载入图片）。";
      break;
    case kit::ErrorKind::NoExtension:
      reason = u"图像没有保存：文件名缺少扩展名（例如 .png 或 .jpg），无法确定图像格式。";
      break;
    case kit::ErrorKind::ExtensionTooLong:
      reason = u"图像没有保存：扩展名太长，不是本程序认识的图像格式，请改用 .png、.jpg 等格式。";
      break;
    case kit::ErrorKind::UnknownExtension:
      reason = u"图像没有保存：不支持以这个扩展名保存图像，请改用 .png、.jpg 等格式。";
      break;
    case kit::ErrorKind::NotAFile:
      reason = u"图像没有保存：这个名字是文件夹或特殊文件，不是普通文件。";
      break;
    // The kinds from here on also say that an existing file is unchanged; those above concern the
    // name or the absent picture.
    case kit::ErrorKind::NoPermission:
      reason = u"图像没有保存：没有写入这个文件或文件夹的权限，原有文件保持不变。";
      break;
    case kit::ErrorKind::NoRoom:
      reason = u"图像没有保存：磁盘空间不足，或者文件超出了大小限制，原有文件保持不变。";
      break;
    case kit::ErrorKind::TooLargeToSave:
    case kit::ErrorKind::OutOfMemory:
      reason = u"图像没有保存：图像太大，这台电脑的内存不够用来保存它，原有文件保持不变。";
      break;
    default:
      reason = u"图像没有保存：写入文件失败，原有文件保持不变。";
      break;
  }
  MessageBoxW(kit::WindowHandle(), reason, kCaption, MB_OK);
}

}  // namespace

void RunPictureDemo(LPWSTR text, IMAGE* picture) {
  MessageBoxW(kit::WindowHandle(), u"按确定后选择要用以测试的图片", kCaption, MB_OK);
  LPCWSTR path = ChoosePictureFile(false);
  // A cancelled open dialog loads nothing, silently.
  if (path[0] != u'\0') {
    kit::SetBusy(true);
    const auto loaded = kit::LoadPicture(picture, path, 0, 0, false);
    kit::SetBusy(false);
    if (!loaded) ReportLoadFailure(loaded.error().kind);
  }

  AskForText(text, u"输入要用以测试的文字，最好不要太长");
  // Any answer other than OK, closing the box included, means no wrapping.
  const bool wrap = MessageBoxW(kit::WindowHandle(), u"是否允许文字换行", kCaption, MB_OKCANCEL) == IDOK;

  kit::SetBusy(true);
  DrawPictureText(*picture, text, picture, wrap);
  kit::SetBusy(false);

  MessageBoxW(kit::WindowHandle(),
              u"生成的图像可能无法在窗口中完整显示，但您稍后可以选择保存生成的图像。", kCaption, MB_OK);
  kit::DrawImage(0, 0, picture, SRCCOPY);

  if (MessageBoxW(kit::WindowHandle(), u"是否存储生成的图像", kCaption, MB_OKCANCEL) == IDOK) {
    // The opened picture's path is no longer needed, so the variable now takes the target's.
    path = ChoosePictureFile(true);
    // A cancelled save dialog writes nothing, silently.
    if (path[0] != u'\0') {
      kit::SetBusy(true);
      const kit::ErrorOr<void> saved = kit::SavePicture(path, picture);
      kit::SetBusy(false);
      ReportSaveFailure(saved);
    }
  }
}
