#include "shell/render.h"

#include "win32/types.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "effects/effects.h"
#include "kit/kit.h"
#include "kit/utf.h"
#include "shell/menu.h"
#include "shell/text_prompt.h"

namespace {

constexpr int kFailureStatus = 1;

int Fail(const std::string& why) {
  std::fprintf(stderr, "textfx: %s\n", why.c_str());
  return kFailureStatus;
}

// A step of the work, said on a terminal only: a script's stderr stays quiet.
void Progress(const char* step) {
  if (isatty(STDERR_FILENO)) std::fprintf(stderr, "textfx: %s…\n", step);
}

// The text the command line names, as the text prompt would have put it into
// the program's text buffer (all zero, as the program's is); false with the
// reason when it cannot be drawn.
bool ReadText(const std::string& given, WCHAR (&buffer)[kTextCapacity], std::string* why) {
  std::string bytes = given;
  if (given == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      *why = "无法读取标准输入";
      return false;
    }
    // The line end that `echo` and here-documents add is not part of the text.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  if (bytes.empty()) {
    *why = "文字是空的";
    return false;
  }
  if (bytes.find('\0') != std::string::npos) {
    *why = "文字中含有 NUL 字符";
    return false;
  }
  if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) {
    *why = "文字不是有效的 UTF-8";
    return false;
  }
  const std::u16string text = kit::ToUtf16(bytes);
  if (text.size() > std::size_t(kTextCapacity - 1)) {
    *why = "文字太长：" + std::to_string(text.size()) + " 个 UTF-16 单元，最多 " + std::to_string(kTextCapacity - 1) +
           " 个";
    return false;
  }
  text.copy(buffer, text.size());
  return true;
}

// A file name from the command line for the kit, which takes UTF-16.
bool FileName(const std::string& given, std::u16string* name, std::string* why) {
  if (!g_utf8_validate(given.data(), gssize(given.size()), nullptr) || given.find('\0') != std::string::npos) {
    *why = "文件名不是有效的 UTF-8：" + given;
    return false;
  }
  *name = kit::ToUtf16(given);
  return true;
}

// The window's drawing area after the menu and, unless `effect` is "menu",
// after that demo has drawn `text`: what the window shows. The window itself
// is never opened; its framebuffer exists without a display.
IMAGE DrawWindowFrame(const std::string& effect, LPCWSTR text) {
  kit::SelectTarget(nullptr);
  DrawMenu();
  if (effect != "menu") {
    kit::ClearTarget();  // as the program does once the menu key is read
    if (effect == "gradient")
      DrawGradientText(text);
    else
      Draw3DText(text);
  }
  IMAGE frame(kit::kWindowWidth, kit::kWindowHeight);
  const kit::Canvas& window = kit::WindowCanvas();
  kit::DrawLock hold;
  std::memcpy(frame.pixels(), window.pixels(), sizeof(COLORREF) * kit::kWindowWidth * kit::kWindowHeight);
  return frame;
}

}  // namespace

int RunRender(const CommandLine& line) {
  std::string why;
  // Nothing typed into the terminal during the render is shown, and it is
  // discarded at the end instead of reaching the shell; a text typed there
  // for `--text -` is echoed until it is read.
  if (!isatty(STDIN_FILENO)) kit::SilenceTerminal();

  // Everything that can be refused is looked at before any work is done.
  std::u16string output;
  if (!FileName(line.output, &output, &why)) return Fail(why);
  if (auto named = kit::CheckPictureName(output.c_str()); !named)
    return Fail("无法保存为 " + line.output + "：" + named.error().detail);

  WCHAR text[kTextCapacity] = {};
  if (line.effect != "menu" && !ReadText(*line.text, text, &why)) return Fail(why);
  kit::SilenceTerminal();

  IMAGE result(0, 0);
  if (line.effect == "picture") {
    std::u16string picturePath;
    if (!FileName(*line.picture, &picturePath, &why)) return Fail(why);
    Progress("载入图片");
    if (auto loaded = kit::LoadPicture(&result, picturePath.c_str()); !loaded)
      return Fail("无法读取图片 " + *line.picture + "：" + loaded.error().detail);
    Progress("绘制");
    DrawPictureText(result, text, &result, line.wrap);
  } else {
    Progress("绘制");
    result = DrawWindowFrame(line.effect, text);
  }

  Progress("保存");
  if (auto saved = kit::SavePicture(output.c_str(), &result); !saved)
    return Fail("无法保存 " + line.output + "：" + saved.error().detail);
  return 0;
}
