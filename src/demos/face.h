// SPDX-License-Identifier: MIT
// What a demo asks of whoever runs it: the window answers with its boxes and dialogs, the command line
// from its options.
#pragma once

#include <string>
#include <utility>

#include "kit/error.h"
#include "kit/picture/picture.h"
#include "win32/types.h"

enum class FileChoice { Open, Save };

// The yes/no questions the demos ask.
enum class Question {
  MayWrap,  // whether the text may wrap between characters
  Save,     // whether to save the result
};

// The work a face may show as under way (the window's busy cursor).
enum class Work {
  Loading,
  Drawing,
  Saving,
  WholeJob,  // loading, drawing and saving in one pass
};

// What went wrong, at which step and with which file.
struct Failure {
  enum class Step { Load, Draw, Save };
  Failure(Step step, kit::Error error, std::u16string file = {})
      : step(step), error(std::move(error)), file(std::move(file)) {}

  Step step;
  kit::Error error;
  std::u16string file;       // the picture or the file saved; empty while drawing
  bool oldFileKept = false;  // Save: a file was there before, and the failure left it as it was
};

class Face {
 public:
  virtual ~Face() = default;

  // Fills `buffer` (kTextCapacity units) with a text, NUL-terminated; there is no cancel.
  virtual void AskForText(LPWSTR buffer, LPCWSTR prompt) = 0;
  // A file to open or to save to: its path, empty when nothing was chosen, or why the choice
  // cannot be used.
  virtual kit::ErrorOr<std::u16string> ChooseFile(FileChoice choice) = 0;
  // `text` is the question as the user reads it; true means yes.
  virtual bool Ask(Question question, LPCWSTR text) = 0;
  virtual void Tell(LPCWSTR notice) = 0;
  virtual void Fail(const Failure& failure) = 0;

  // Work that takes a while begins and ends.
  virtual void BeginWork(Work work) = 0;
  virtual void EndWork() = 0;

  // True where every answer is known before the demo starts (the command line): a long job may
  // then run in one pass instead of step by step.
  virtual bool AnswersUpFront() const = 0;

  // How the chosen file is written (its format, quality, or a descriptor instead of the file);
  // the window saves as the name says.
  virtual kit::SaveSettings SaveSettings() const { return {}; }
  // How far the work begun last has come: `done` of `total` rows, from one thread at a time.
  virtual void RowsDone(int /*done*/, int /*total*/) {}
};

// Shows `work` as under way for the life of the object.
class WorkScope {
 public:
  WorkScope(Face& face, Work work) : face_(face) { face_.BeginWork(work); }
  ~WorkScope() { face_.EndWork(); }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  Face& face_;
};

// Tells a drawing that could not be finished.
inline void TellIfFailed(Face& face, kit::ErrorOr<void> drawn) {
  if (drawn.is_error()) face.Fail(Failure{Failure::Step::Draw, drawn.release_error()});
}
