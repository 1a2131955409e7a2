// Key 1: ask for a text, then show it as gradient text.
#include "effects/demos.h"
#include "effects/effects.h"
#include "shell/text_prompt.h"

void RunGradientDemo(LPWSTR text) {
  AskForText(text, u"输入要测试的文字，最好稍微长一点");
  DrawGradientText(text);
}
