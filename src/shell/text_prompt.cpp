/*
 * Gives the input box the capacity that callers' buffers must have.
 */
#include "shell/text_prompt.h"

#include "kit/display/input_box.h"

void AskForText(LPWSTR buffer, LPCWSTR prompt) {
  kit::InputBox(buffer, kTextCapacity, prompt, nullptr, nullptr, 0, 0, true);
}
