// textfx: draws a line of text in one of three effects.
#include "effects/demos.h"
#include "kit/kit.h"
#include "shell/picture_demo.h"
#include "shell/text_prompt.h"

namespace {

const WCHAR kMenuLine[] = u"按1测试渐变色文字，按2测试用不同颜色的文字显示图像，按3测试3D文字";
const WCHAR kCreditLine[] = u"textfx：在 Linux 上重现的小小文字特效演示";

}  // namespace

int main() {
  kit::OpenWindow(640, 480, 0);
  kit::DrawText(kMenuLine);
  kit::MoveTo(0, 20);
  kit::DrawText(kCreditLine);

  const char key = static_cast<char>(kit::ReadConsoleKey() & 0xFF);
  kit::ClearTarget();

  WCHAR text[kTextCapacity];
  for (WCHAR& unit : text) unit = 0;
  IMAGE picture(0, 0);

  if (key == '1')
    RunGradientDemo(text);
  else if (key == '2')
    RunPictureDemo(text, &picture);
  else if (key == '3')
    Run3DDemo(text);

  kit::WaitForever();
}
