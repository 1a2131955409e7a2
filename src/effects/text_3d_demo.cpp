// Key 3: ask for a text, then show it as 3D text.
#include "effects/demos.h"
#include "effects/effects.h"
#include "shell/text_prompt.h"

void Run3DDemo(LPWSTR text) {
  AskForText(text, u"输入要测试的文字，中文可能效果不佳");
  Draw3DText(text);
}
