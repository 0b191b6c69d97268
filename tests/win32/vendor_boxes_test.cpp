// The vendor boxes as the kind makes them: greyed where the vendor takes
// the kind by no mail, their tooltips, and the context menu that opens a
// vendor's web form, on the real window driven by mouse and keys.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "support/program_session.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "vendors/vendor_directory.h"
#include "win32/program.h"
#include "win32/wide_text.h"
#include "window/window_description.h"
#include "window_test_support.h"

namespace vusk::win32 {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using vendors::SubmissionKind;

bool isTicked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Clicks `control` with the mouse at the middle of its client area.
void click(MainWindow& window, HWND control) {
  RECT inside{};
  GetClientRect(control, &inside);
  const LPARAM at = MAKELPARAM(inside.right / 2, inside.bottom / 2);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(control, WM_LBUTTONUP, 0, at);
  pumpMessages(window);
}

// A mouse button pressed and let go over the middle of `control`, as the
// system's input: the window under the point gets it, the parent where the
// control is greyed.
void systemClick(HWND control, bool rightButton) {
  RECT place{};
  GetWindowRect(control, &place);
  SetCursorPos((place.left + place.right) / 2, (place.top + place.bottom) / 2);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = rightButton ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = rightButton ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

// The mouse moved over the middle of `control`, as the system's input.
void moveMouseOver(HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = MulDiv((place.left + place.right) / 2, 65536, GetSystemMetrics(SM_CXSCREEN));
  move.mi.dy = MulDiv((place.top + place.bottom) / 2, 65536, GetSystemMetrics(SM_CYSCREEN));
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &move, sizeof(INPUT));
}

// The rows of the directory whose route for `kind` passes `test`.
template <typename Test>
std::vector<int> rowsWhere(SubmissionKind kind, Test test) {
  std::vector<int> rows;
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory())
    if (test(vendor.route(kind), vendor)) rows.push_back(vendor.row);
  return rows;
}

// The text of the tooltip tool `id` of `owner`.
std::wstring tipText(HWND tooltips, HWND owner, UINT_PTR id) {
  std::wstring text(1024, L'\0');
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = owner;
  tool.uId = id;
  tool.lpszText = text.data();
  SendMessageW(tooltips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
  text.resize(wcslen(text.c_str()));
  return text;
}

// The whole program with the directory's own mailboxes (no vendor.N line),
// its window shown; nothing logs in.
settings::Settings directorySettings() {
  settings::Settings settings = test::programSettings();
  settings.vendorOverrides = {};
  return settings;
}

class VendorBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window().show();
    pumpMessages(window());
  }

  MainWindow& window() { return program.window(); }

  std::set<int> tickedRows() {
    std::set<int> rows;
    for (int row = 1; row <= vendors::kVendorCount; ++row)
      if (isTicked(window().vendorBox(row))) rows.insert(row);
    return rows;
  }

  // The boxes of vendors that take `kind` by mail are the enabled ones.
  void expectEnabledFor(SubmissionKind kind) {
    for (const vendors::VendorRow& vendor : vendors::vendorDirectory())
      EXPECT_EQ(IsWindowEnabled(window().vendorBox(vendor.row)) != 0, vendor.route(kind).takesMail())
          << "row " << vendor.row << " (" << vendor.name << ")";
  }

  test::TempFolder programDir;
  Program program{directorySettings(), programDir.path()};
};

TEST_F(VendorBoxesTest, TheKindGreysTheBoxesWithoutAMailboxAndSelectAllAndTheUsersTicksFollowIt) {
  const auto takesBoth = [](const vendors::Route&, const vendors::VendorRow& vendor) {
    return vendor.sample.takesMail() && vendor.falsePositive.takesMail();
  };
  const std::vector<int> both = rowsWhere(SubmissionKind::falsePositive, takesBoth);
  const std::vector<int> sampleOnly = rowsWhere(SubmissionKind::falsePositive, [](const auto& route, const auto& vendor) {
    return vendor.sample.takesMail() && !route.takesMail();
  });
  ASSERT_GE(both.size(), 2u);
  ASSERT_FALSE(sampleOnly.empty());
  expectEnabledFor(SubmissionKind::sample);

  // The user ticks two vendors that take both kinds and one that takes
  // only samples.
  const std::set<int> userTicks{both[0], both[1], sampleOnly[0]};
  for (const int row : userTicks) click(window(), window().vendorBox(row));
  ASSERT_EQ(tickedRows(), userTicks);

  struct Way {
    const char* name;
    std::function<void(HWND radio)> choose;
  };
  const Way ways[] = {
      {"a click",
       [&](HWND radio) {
         SetForegroundWindow(window().handle());
         systemClick(radio, false);
         pumpUntil(window(), [&] { return isTicked(radio); }, 3s);
       }},
      {"an arrow key on the other button",
       [&](HWND radio) {
         SetFocus(radio == window().sampleRadio() ? window().falsePositiveRadio() : window().sampleRadio());
         pressKey(window(), VK_DOWN);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.choose(window().falsePositiveRadio());
    ASSERT_TRUE(isTicked(window().falsePositiveRadio()));
    expectEnabledFor(SubmissionKind::falsePositive);
    EXPECT_EQ(tickedRows(), (std::set<int>{both[0], both[1]})) << "the sample-only vendor is unticked";

    way.choose(window().sampleRadio());
    ASSERT_TRUE(isTicked(window().sampleRadio()));
    expectEnabledFor(SubmissionKind::sample);
    EXPECT_EQ(tickedRows(), userTicks) << "the user's ticks come back with the kind";
  }

  // Select all under false positives ticks what can be mailed and leaves
  // the greyed boxes unticked.
  click(window(), window().falsePositiveRadio());
  click(window(), window().control(window::ControlRole::selectAllButton));
  const std::vector<int> mailable = rowsWhere(SubmissionKind::falsePositive, [](const auto& route, const auto&) {
    return route.takesMail();
  });
  EXPECT_EQ(tickedRows(), std::set<int>(mailable.begin(), mailable.end()));
  // A click on a greyed box reaches the window, not the box.
  SetForegroundWindow(window().handle());
  systemClick(window().vendorBox(sampleOnly[0]), false);
  pumpUntil(window(), [] { return false; }, 300ms);
  EXPECT_FALSE(isTicked(window().vendorBox(sampleOnly[0])));
}

TEST_F(VendorBoxesTest, AGreyedBoxKeepsItsTooltipNamingTheWebForm) {
  click(window(), window().falsePositiveRadio());
  const HWND tooltips = window().vendorTooltips();
  EXPECT_GT(SendMessageW(tooltips, TTM_GETMAXTIPWIDTH, 0, 0), 0) << "tips of several lines need a width";
  const std::wstring noMail = L"该厂商不接受邮件提交误报文件";
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory()) {
    SCOPED_TRACE(vendor.name);
    const HWND box = window().vendorBox(vendor.row);
    // Where the tip shows while the box is greyed: the window, over the box.
    const std::wstring text = tipText(tooltips, window().handle(), MainWindow::vendorToolId(vendor.row));
    EXPECT_EQ(tipText(tooltips, box, reinterpret_cast<UINT_PTR>(box)), text) << "the same tip while enabled";
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window().handle();
    tool.uId = MainWindow::vendorToolId(vendor.row);
    ASSERT_TRUE(SendMessageW(tooltips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
    const RECT place = placeOf(box);
    EXPECT_TRUE(EqualRect(&tool.rect, &place)) << "the tool covers the box";

    const vendors::Route& route = vendor.falsePositive;
    if (route.takesMail()) {
      EXPECT_NE(text.find(fromUtf8(route.mailbox)), std::wstring::npos) << toUtf8(text);
    } else {
      EXPECT_EQ(text.substr(0, noMail.size()), noMail) << toUtf8(text);
      if (!route.portal.empty()) {
        EXPECT_NE(text.find(L"\n"), std::wstring::npos) << "the web form on a line of its own";
      }
    }
    if (!route.portal.empty()) {
      EXPECT_NE(text.find(fromUtf8(route.portal)), std::wstring::npos) << toUtf8(text);
    }
  }

  // The mouse resting on a greyed box shows its tip.
  const std::vector<int> greyed = rowsWhere(SubmissionKind::falsePositive, [](const auto& route, const auto&) {
    return !route.takesMail();
  });
  ASSERT_FALSE(greyed.empty());
  SetForegroundWindow(window().handle());
  moveMouseOver(window().vendorBox(greyed[0]));
  EXPECT_TRUE(pumpUntil(window(), [&] { return IsWindowVisible(tooltips) != 0; }, 5s)) << "no tip showed";
  TTTOOLINFOW current{};
  current.cbSize = TTTOOLINFOW_V2_SIZE;
  ASSERT_TRUE(SendMessageW(tooltips, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&current)));
  EXPECT_EQ(current.hwnd, window().handle());
  EXPECT_EQ(current.uId, MainWindow::vendorToolId(greyed[0]));
}

void typeKeys(std::initializer_list<WORD> keys) {
  for (const WORD key : keys) {
    INPUT press[2]{};
    press[0].type = press[1].type = INPUT_KEYBOARD;
    press[0].ki.wVk = press[1].ki.wVk = key;
    press[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, press, sizeof(INPUT));
  }
}

BOOL CALLBACK findMenu(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && classOf(window) == L"#32768") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

class VendorMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setHandlers({.vendorPortalChosen = [&](int row) { chosen.push_back(row); }});
    window.show();
    pumpMessages(window);
  }

  // Runs `open` on the window's thread; meanwhile, as a user would, waits
  // for a context menu and, when one shows, picks its item by the keyboard.
  // The captions of the menu's items; none when no menu showed.
  std::vector<std::wstring> openMenuAndPick(const std::function<void()>& open) {
    auto user = std::async(std::launch::async, [] {
      HWND menu = nullptr;
      std::vector<std::wstring> items;
      const bool shown = test::waitUntil(
          [&] {
            EnumWindows(&findMenu, reinterpret_cast<LPARAM>(&menu));
            return menu != nullptr;
          },
          3s);
      if (!shown) return items;
      const auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
      for (int item = 0; item < GetMenuItemCount(handle); ++item) {
        wchar_t caption[128]{};
        GetMenuStringW(handle, static_cast<UINT>(item), caption, 128, MF_BYPOSITION);
        items.emplace_back(caption);
      }
      typeKeys({VK_DOWN, VK_RETURN});
      return items;
    });
    open();
    pumpUntil(window, [&] { return user.wait_for(0s) == std::future_status::ready; });
    // The menu's end and the choice it reports.
    pumpUntil(window, [] { return false; }, 300ms);
    return user.get();
  }

  MainWindow window{DpiScale(96)};
  std::vector<int> chosen;
};

TEST_F(VendorMenuTest, TheMenuOpensTheWebFormOfAGreyedOrFocusedBoxThatHasOne) {
  struct Case {
    const char* what;
    int row;
    bool enabled;
    bool offersPortal;
    WORD key;  // pressed on the focused box (with Shift for F10); 0: a right click
    bool menuShown;
  };
  const Case cases[] = {
      {"right click on a greyed box", 14, false, true, 0, true},
      {"right click on an enabled box", 11, true, true, 0, true},
      {"Shift+F10 on the focused box", 5, true, true, VK_F10, true},
      {"the menu key on the focused box", 13, true, true, VK_APPS, true},
      {"right click on a box without a web form", 4, true, false, 0, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    window.showVendorBox(each.row, each.enabled, L"tip", each.offersPortal);
    chosen.clear();
    SetForegroundWindow(window.handle());
    const HWND box = window.vendorBox(each.row);
    const std::vector<std::wstring> items = openMenuAndPick([&] {
      if (each.key) {
        SetFocus(box);
        pumpMessages(window);
        const bool shift = each.key == VK_F10;
        std::vector<INPUT> keys;
        const auto add = [&](WORD key, DWORD flags) {
          INPUT input{};
          input.type = INPUT_KEYBOARD;
          input.ki.wVk = key;
          input.ki.dwFlags = flags;
          keys.push_back(input);
        };
        if (shift) add(VK_SHIFT, 0);
        add(each.key, 0);
        add(each.key, KEYEVENTF_KEYUP);
        if (shift) add(VK_SHIFT, KEYEVENTF_KEYUP);
        SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
      } else {
        systemClick(box, true);
      }
    });
    if (each.menuShown) {
      EXPECT_EQ(items, std::vector<std::wstring>{fromGb18030(window::openVendorPortalCaption())});
    } else {
      EXPECT_TRUE(items.empty()) << "no menu";
    }
    EXPECT_EQ(chosen, each.menuShown ? std::vector<int>{each.row} : std::vector<int>{});
  }
}

TEST_F(VendorMenuTest, TabPassesOverGreyedBoxes) {
  // 按钮3, 选择框2 (row 1), 选择框3 (row 2), 编辑框1 in the Tab order.
  window.showVendorBox(1, false, L"", true);
  window.showVendorBox(2, false, L"", false);
  SetFocus(window.control("按钮3"));
  pressKey(window, VK_TAB);
  EXPECT_EQ(nameOf(window, GetFocus()), "编辑框1");
  pressKey(window, VK_TAB, true);
  EXPECT_EQ(nameOf(window, GetFocus()), "按钮3");
}

}  // namespace
}  // namespace vusk::win32
