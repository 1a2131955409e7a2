#include "shell/text_prompt.h"

#include "kit/display/window.h"

void AskForText(LPWSTR buffer, LPCWSTR prompt) {
  kit::InputBox(buffer, kTextCapacity, prompt, nullptr, nullptr, 0, 0, true);
}
