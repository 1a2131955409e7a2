#include "kit/graphics.h"

int main() {
  kit::OpenWindow(640, 480, 0);
  kit::WaitForever();
}
