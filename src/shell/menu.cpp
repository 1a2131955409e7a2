#include "shell/menu.h"

#include "kit/kit.h"

namespace {

const WCHAR kMenuLine[] = u"按1测试渐变色文字，按2测试用不同颜色的文字显示图像，按3测试3D文字";
const WCHAR kCreditLine[] = u"textfx：在 Linux 上重现的小小文字特效演示";

}  // namespace

void DrawMenu() {
  kit::MoveTo(0, 0);
  kit::DrawText(kMenuLine);
  kit::MoveTo(0, 20);
  kit::DrawText(kCreditLine);
}
