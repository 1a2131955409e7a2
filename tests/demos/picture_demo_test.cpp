// SPDX-License-Identifier: MIT
// The picture demo through a face that answers from a list: what it asks in which order, and the one
// pass the command line runs against the steps the window runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demos/demos.h"
#include "kit/kit.h"
#include "kit/utf.h"

namespace {

// Answers every question from its fields and writes down what it was asked, one line each.
class ListFace final : public Face {
 public:
  // Becomes the answer of AnswersUpFront, and so selects between the window's separate steps and
  // the single pass.
  bool upFront = false;
  std::u16string text, picture, output;
  bool wrap = false;
  // The log in call order. Work and failures are written as enum numbers, such as "work 1", so
  // expectations must be built from the same casts.
  std::vector<std::string> said;

  void AskForText(LPWSTR buffer, LPCWSTR prompt) override {
    said.push_back("text " + kit::ToUtf8(prompt));
    // Copies no terminating NUL: the buffer must arrive zeroed, as Run provides it, and the text
    // must be shorter than kTextCapacity.
    text.copy(buffer, text.size());
  }
  kit::ErrorOr<std::u16string> ChooseFile(FileChoice choice) override {
    said.push_back(choice == FileChoice::Open ? "open" : "save");
    return choice == FileChoice::Open ? picture : output;
  }
  bool Ask(Question question, LPCWSTR text) override {
    said.push_back("ask " + kit::ToUtf8(text));
    // Everything but the wrapping question gets a yes, so a run goes on to the save.
    return question == Question::MayWrap ? wrap : true;
  }
  void Tell(LPCWSTR notice) override { said.push_back("tell " + kit::ToUtf8(notice)); }
  void Fail(const Failure& failure) override {
    said.push_back("fail " + std::to_string(int(failure.step)) + " " + std::to_string(int(failure.error.kind)));
  }
  void BeginWork(Work work) override { said.push_back("work " + std::to_string(int(work))); }
  void EndWork() override { said.push_back("done"); }
  bool AnswersUpFront() const override { return upFront; }
};

// A file that cannot be opened gives an empty string, not an error, so callers must check for that
// themselves.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a source picture in a folder named after the process id, which keeps test
// processes running at the same time out of each other's files.
class PictureDemoFaces : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("textfx-faces-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    IMAGE source(97, 61);
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 97; ++x) source.at(x, y) = RGB(x * 2 + 10, y * 4 + 10, (x ^ y) | 1);
    // A fatal failure here keeps the test body from running without its source picture.
    ASSERT_FALSE(kit::SavePicture(Path("source.png").c_str(), &source).is_error());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::u16string Path(const char* name) const { return (folder_ / name).u16string(); }

  // Runs the demo as key 2 does; returns what the face was asked.
  std::vector<std::string> Run(ListFace& face) {
    const Demo& demo = *DemoForKey('2');
    // Buffer and picture are new and empty for each run, so nothing carries over from the run
    // before.
    WCHAR text[kTextCapacity] = {};
    IMAGE picture;
    demo.run(demo, face, text, &picture);
    return face.said;
  }

  std::filesystem::path folder_;
};

// Covers three formats with and without wrapping, six pairs of runs that differ in upFront and in
// the output's name.
TEST_F(PictureDemoFaces, OnePassSavesTheSameFileAsTheStepsAndAsksTheSameQuestions) {
  for (const char* extension : {".png", ".jpg", ".bmp"}) {
    for (const bool wrap : {false, true}) {
      SCOPED_TRACE(std::string(extension) + (wrap ? " wrapped" : ""));
      // Two names, so that the second run cannot overwrite the file it is compared with.
      const std::string stepsName = std::string("steps") + extension, passName = std::string("pass") + extension;
      ListFace steps, pass;
      for (ListFace* face : {&steps, &pass}) {
        face->text = u"图文 Tile";
        face->picture = Path("source.png");
        face->wrap = wrap;
      }
      steps.output = Path(stepsName.c_str());
      pass.output = Path(passName.c_str());
      pass.upFront = true;
      const std::vector<std::string> asked = Run(steps);
      const std::vector<std::string> askedUpFront = Run(pass);

      // The same questions in the same order; only the work differs.
      std::vector<std::string> questions, questionsUpFront;
      for (const std::string& line : asked)
        if (line.rfind("work", 0) != 0 && line != "done") questions.push_back(line);
      for (const std::string& line : askedUpFront)
        if (line.rfind("work", 0) != 0 && line != "done") questionsUpFront.push_back(line);
      EXPECT_EQ(questions, questionsUpFront);
      EXPECT_EQ(questions.front(), "tell 按确定后选择要用以测试的图片");
      EXPECT_EQ(questions.back(), "save");

      const std::string saved = Contents(folder_ / stepsName);
      // Without this, two files that were never written would both read as empty and compare
      // equal.
      ASSERT_FALSE(saved.empty());
      // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the pictures'
      // bytes.
      EXPECT_TRUE(saved == Contents(folder_ / passName)) << "the one pass wrote other bytes";
    }
  }
}

// Looks at the last log line only: after the failure the demo may ask nothing more, and any "done"
// must come before it.
TEST_F(PictureDemoFaces, OnePassTellsAFailureAtTheStepItStopped) {
  struct Case {
    const char* name;
    std::u16string picture, output;
    Failure::Step step;
    kit::ErrorKind kind;
  };
  const Case cases[] = {
      {"a missing picture", Path("missing.png"), Path("out.png"), Failure::Step::Load, kit::ErrorKind::CannotOpen},
      {"an output in a missing folder", Path("source.png"), Path("no/out.png"), Failure::Step::Save,
       kit::ErrorKind::WriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFace face;
    face.upFront = true;
    face.text = u"ab";
    face.picture = c.picture;
    face.output = c.output;
    const std::vector<std::string> said = Run(face);
    EXPECT_EQ(said.back(), "fail " + std::to_string(int(c.step)) + " " + std::to_string(int(c.kind)));
  }
}

}  // namespace
