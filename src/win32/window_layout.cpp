#include "win32/window_layout.h"

#include <array>

namespace vusk::win32 {

namespace {

using enum ControlKind;

constexpr std::array kControls = {
    // The path label shares a pixel row with the status label and wins it.
    ControlLayout{"标签3", pathLabel, {72, 15, 232, 22}, ""},
    ControlLayout{"标签1", label, {3, 13, 64, 26}, "文件路径："},
    ControlLayout{"标签2", statusLabel, {127, 2, 168, 14}, "请选择一个文件"},
    ControlLayout{"按钮1", button, {312, 1, 55, 30}, "浏览"},
    ControlLayout{"单选框1", radioButton, {8, 40, 95, 20}, "样本文件"},
    ControlLayout{"单选框2", radioButton, {8, 61, 95, 20}, "误报文件"},
    ControlLayout{"标签4", passwordHint, {104, 39, 200, 41}, ""},
    ControlLayout{"按钮3", button, {310, 52, 55, 30}, "复制"},
    ControlLayout{"选择框2", vendorBox, {7, 85, 110, 29}, ""},
    ControlLayout{"选择框3", vendorBox, {7, 110, 110, 29}, ""},
    ControlLayout{"选择框11", vendorBox, {7, 136, 110, 29}, ""},
    ControlLayout{"选择框10", vendorBox, {7, 163, 110, 29}, ""},
    ControlLayout{"选择框13", vendorBox, {7, 189, 110, 29}, ""},
    ControlLayout{"选择框5", vendorBox, {7, 216, 110, 29}, ""},
    ControlLayout{"选择框9", vendorBox, {135, 85, 110, 29}, ""},
    ControlLayout{"选择框8", vendorBox, {135, 110, 110, 29}, ""},
    ControlLayout{"选择框7", vendorBox, {135, 136, 110, 29}, ""},
    ControlLayout{"选择框6", vendorBox, {135, 163, 110, 29}, ""},
    ControlLayout{"选择框14", vendorBox, {135, 189, 110, 29}, ""},
    ControlLayout{"选择框12", vendorBox, {135, 216, 129, 29}, ""},
    ControlLayout{"选择框4", vendorBox, {260, 85, 110, 29}, ""},
    ControlLayout{"选择框15", vendorBox, {260, 110, 110, 29}, ""},
    ControlLayout{"选择框16", vendorBox, {260, 136, 110, 29}, ""},
    ControlLayout{"选择框17", vendorBox, {260, 163, 96, 24}, ""},
    ControlLayout{"按钮4", button, {268, 211, 100, 32}, "全选"},
    ControlLayout{"标签5", label, {7, 254, 81, 25}, "结果接收邮箱："},
    ControlLayout{"编辑框1", lineEdit, {92, 256, 168, 24}, ""},
    ControlLayout{"按钮2", button, {266, 254, 102, 50}, "发送该文件"},
    ControlLayout{"选择框1", indicator, {10, 289, 168, 16}, ""},
    ControlLayout{"标签7", label, {384, 1, 168, 32}, "在下面填写您额外想说的话："},
    ControlLayout{"编辑框2", messageEdit, {380, 44, 220, 260}, ""},
};

constexpr std::array<std::string_view, 24> kTabOrder = {
    "单选框1", "单选框2", "按钮1",  "按钮2",  "按钮3",  "选择框2",  "选择框3",  "编辑框1",
    "选择框9", "选择框8", "选择框7", "选择框6", "选择框4", "选择框5",  "选择框11", "选择框10",
    "按钮4",   "选择框12", "选择框13", "选择框14", "选择框15", "选择框16", "编辑框2",  "选择框17",
};

}  // namespace

std::span<const ControlLayout> controlLayouts() { return kControls; }
std::span<const std::string_view> tabOrder() { return kTabOrder; }

}  // namespace vusk::win32
