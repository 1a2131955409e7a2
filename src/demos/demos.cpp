// SPDX-License-Identifier: MIT
// The table of demos, and the run of the one the menu key names.
#include "demos/demos.h"

#include "kit/draw.h"

namespace {

constexpr Demo kDemos[] = {
    {'1', "gradient", u"测试渐变色文字", u"输入要测试的文字，最好稍微长一点", RunGradientDemo,
     "渐变色文字，640 × 480", false},
    {'2', "picture", u"测试用不同颜色的文字显示图像", u"输入要用以测试的文字，最好不要太长", RunPictureDemo,
     "用图片的颜色显示的文字，图片原来的尺寸（需要 --picture）", true},
    {'3', "3d", u"测试3D文字", u"输入要测试的文字，中文可能效果不佳", Run3DDemo, "3D 文字，640 × 480", false},
};

}  // namespace

std::span<const Demo> Demos() { return kDemos; }

const Demo* DemoForKey(char key) {
  for (const Demo& demo : kDemos)
    if (demo.key == key) return &demo;
  return nullptr;
}

const Demo* DemoNamed(std::string_view name) {
  for (const Demo& demo : kDemos)
    if (name == demo.name) return &demo;
  return nullptr;
}

void RunDemo(const Demo* demo, Face& face) {
  // The menu goes for every key, before the key is looked at.
  kit::ClearTarget();
  WCHAR text[kTextCapacity] = {};
  IMAGE picture(0, 0);
  if (demo) demo->run(*demo, face, text, &picture);
}
