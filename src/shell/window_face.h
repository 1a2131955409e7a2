// SPDX-License-Identifier: MIT
// The demos' questions answered in the window: the input box, the file dialogs and message boxes.
#pragma once

#include "demos/face.h"

class WindowFace final : public Face {
 public:
  void AskForText(LPWSTR buffer, LPCWSTR prompt) override;
  kit::ErrorOr<std::u16string> ChooseFile(FileChoice choice) override;
  bool Ask(Question question, LPCWSTR text) override;
  void Tell(LPCWSTR notice) override;
  void Fail(const Failure& failure) override;
  void BeginWork(Work work) override;
  void EndWork() override;
  bool AnswersUpFront() const override { return false; }
};
