// SPDX-License-Identifier: MIT
// Every question a box of its own, captioned "提示" and owned by the window.
#include "shell/window_face.h"

#include "demos/demos.h"
#include "kit/display/input_box.h"
#include "kit/display/window.h"
#include "shell/choose_picture_file.h"
#include "shell/failure_text.h"
#include "shell/words.h"
#include "kit/display/dialogs.h"

void WindowFace::AskForText(LPWSTR buffer, LPCWSTR prompt) {
  // OK only; the result is not looked at: a box closed otherwise leaves the buffer as it was.
  kit::InputBox(buffer, kTextCapacity, prompt, nullptr, nullptr, 0, 0, true);
}

kit::ErrorOr<std::u16string> WindowFace::ChooseFile(FileChoice choice) {
  auto chosen = ChoosePictureFile(choice == FileChoice::Save);
  if (chosen.is_error()) return chosen.release_error();
  return std::u16string(chosen.value());
}

bool WindowFace::Ask(Question, LPCWSTR text) {
  return MessageBoxW(kit::WindowHandle(), text, kNoticeCaption, MB_OKCANCEL) == IDOK;
}

void WindowFace::Tell(LPCWSTR notice) { MessageBoxW(kit::WindowHandle(), notice, kNoticeCaption, MB_OK); }

void WindowFace::Fail(const Failure& failure) {
  const std::u16string text = BoxText(failure);
  MessageBoxW(kit::WindowHandle(), text.c_str(), kNoticeCaption, MB_OK);
}

void WindowFace::BeginWork(Work) { kit::SetBusy(true); }
void WindowFace::EndWork() { kit::SetBusy(false); }
