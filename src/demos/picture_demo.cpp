// SPDX-License-Identifier: MIT
// Key 2: a picture shown through the strokes of a tiled text, and saved on request.
#include <sys/stat.h>

#include <string>

#include "demos/demos.h"
#include "demos/window_picture.h"
#include "effects/effects.h"
#include "effects/picture_stream.h"
#include "kit/draw.h"
#include "kit/picture/picture.h"
#include "kit/utf.h"

namespace {

// Whether there is something at `path` (which a failed save leaves as it was).
bool SomethingAt(const std::u16string& path) {
  // Followed through links: a link that leads nowhere kept no file.
  struct stat info;
  return stat(kit::ToUtf8(path).c_str(), &info) == 0;
}

// The file chosen; empty when nothing was chosen or the choice was told as a failure of `step`
// (then `failed`, where given, is set).
std::u16string ChosenFile(Face& face, FileChoice choice, Failure::Step step, bool* failed = nullptr) {
  auto chosen = face.ChooseFile(choice);
  if (!chosen.is_error()) return chosen.release_value();
  face.Fail(Failure{step, chosen.release_error()});
  if (failed) *failed = true;
  return {};
}

// The step of the whole job that the error, told by the step that failed, stopped.
Failure::Step StepOf(const kit::Error& error) {
  switch (error.step) {
    case kit::ErrorStep::Read:
      return Failure::Step::Load;
    case kit::ErrorStep::Draw:
      return Failure::Step::Draw;
    case kit::ErrorStep::Write:
    case kit::ErrorStep::None:
      break;
  }
  return Failure::Step::Save;
}

}  // namespace

void RunPictureDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture) {
  // Where every answer is known up front (the command line), the picture is loaded, drawn and saved
  // in one pass at the save, without the whole picture in memory. The window reads the picture when
  // it is opened and keeps what it shows and what it needs to save it (see WindowPicture).
  const bool oneJob = face.AnswersUpFront();
  WindowPicture opened;

  face.Tell(u"按确定后选择要用以测试的图片");
  const std::u16string picturePath = ChosenFile(face, FileChoice::Open, Failure::Step::Load);
  if (!oneJob) {
    // A cancelled open dialog loads nothing, silently; a refused picture is told, and the demo goes
    // on without it.
    if (!picturePath.empty()) {
      kit::ErrorOr<void> loaded;
      {
        const WorkScope busy(face, Work::Loading);
        loaded = opened.Open(picturePath.c_str(), picture);
      }
      if (loaded.is_error()) face.Fail(Failure{Failure::Step::Load, loaded.release_error(), picturePath});
    }
  }

  face.AskForText(text, demo.prompt);
  const bool wrap = face.Ask(Question::MayWrap, u"是否允许文字换行");

  if (!oneJob) {
    kit::ErrorOr<void> drawn;
    {
      const WorkScope busy(face, Work::Drawing);
      drawn = opened.Draw(text, wrap, picture);
    }
    TellIfFailed(face, std::move(drawn));
  }

  face.Tell(u"生成的图像可能无法在窗口中完整显示，但您稍后可以选择保存生成的图像。");
  kit::DrawImage(0, 0, picture, SRCCOPY);

  // A save that fails is told, and the window asks again, so that the result can go to another
  // file (or nowhere); the command line has its one answer.
  while (face.Ask(Question::Save, u"是否存储生成的图像")) {
    bool unusable = false;
    const std::u16string output = ChosenFile(face, FileChoice::Save, Failure::Step::Save, &unusable);
    if (output.empty()) {
      // A cancelled save dialog writes nothing, silently; a choice that could not be used was told.
      if (oneJob || !unusable) return;
      continue;
    }
    kit::ErrorOr<void> saved;
    {
      const WorkScope busy(face, oneJob ? Work::WholeJob : Work::Saving);
      const kit::SaveSettings settings = face.SaveSettings();
      const RowsDone rowsDone = [&face](int done, int total) { face.RowsDone(done, total); };
      saved = oneJob ? RenderPictureTextFile(picturePath.c_str(), text, wrap, output.c_str(), settings, rowsDone)
                     : opened.Save(text, wrap, output.c_str(), picture, settings, rowsDone);
    }
    if (!saved.is_error()) return;
    const bool streamed = oneJob || opened.held();
    Failure failure{streamed ? StepOf(saved.error()) : Failure::Step::Save, saved.release_error()};
    failure.file = failure.step == Failure::Step::Load ? picturePath : output;
    failure.oldFileKept = failure.step == Failure::Step::Save && SomethingAt(output);
    face.Fail(failure);
    // Without a picture there is nothing another file would take.
    if (oneJob || failure.error.kind == kit::ErrorKind::NothingToSave) return;
  }
}
