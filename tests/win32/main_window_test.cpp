// The native window as the user meets it: controls, places, fonts, the
// keyboard and clicks, on the real Win32 controls.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win32/main_window.h"
#include "win32/wide_text.h"
#include "window_test_support.h"

// Found by argument lookup, so beside RECT.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void PrintTo(const RECT& place, std::ostream* out) {
  *out << "(" << place.left << ", " << place.top << ") " << place.right - place.left << " x "
       << place.bottom - place.top;
}

namespace vusk::win32 {
namespace {

using namespace testing;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    pumpMessages(window);
  }

  std::string focused() const { return nameOf(window, GetFocus()); }

  // The controls the focus visits, the first included, in `steps` presses of Tab.
  std::vector<std::string> walk(bool backwards, std::size_t steps) {
    std::vector<std::string> visited{focused()};
    for (std::size_t i = 0; i < steps; ++i) {
      pressKey(window, VK_TAB, backwards);
      visited.push_back(focused());
    }
    return visited;
  }

  // Clicks `control` with the mouse at (x, y) of its client area.
  void clickAt(HWND control, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
    pumpMessages(window);
  }

  MainWindow window{DpiScale(96)};
};

struct ExpectedControl {
  const char* name;
  const wchar_t* windowClass;
  RECT place;  // left, top, right, bottom
  const char* text;
  bool checked = false;
};

RECT rect(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// Every control the user sees, as the window first shows it.
const ExpectedControl kControls[] = {
    {"标签1", L"Static", rect(3, 13, 64, 26), "文件路径："},
    {"标签3", L"Static", rect(72, 15, 232, 22), ""},
    {"标签2", L"Static", rect(127, 2, 168, 14), "请选择一个文件"},
    {"按钮1", L"Button", rect(312, 1, 55, 30), "浏览"},
    {"单选框1", L"Button", rect(8, 40, 95, 20), "样本文件", true},
    {"单选框2", L"Button", rect(8, 61, 95, 20), "误报文件"},
    {"标签4", L"Static", rect(104, 39, 200, 41), "加密请用密码：qelmo"},
    {"按钮3", L"Button", rect(310, 52, 55, 30), "复制"},
    {"选择框2", L"Button", rect(7, 85, 110, 29), "趋势科技"},
    {"选择框3", L"Button", rect(7, 110, 110, 29), "江民科技(KV)"},
    {"选择框11", L"Button", rect(7, 136, 110, 29), "东方微点(MP)"},
    {"选择框10", L"Button", rect(7, 163, 110, 29), "费尔托斯特"},
    {"选择框13", L"Button", rect(7, 189, 110, 29), "奇虎(360)"},
    {"选择框5", L"Button", rect(7, 216, 110, 29), "eset(nod32)"},
    {"选择框9", L"Button", rect(135, 85, 110, 29), "F-Secure"},
    {"选择框8", L"Button", rect(135, 110, 110, 29), "微软(MSE)"},
    {"选择框7", L"Button", rect(135, 136, 110, 29), "Avast!"},
    {"选择框6", L"Button", rect(135, 163, 110, 29), "诺顿(NIS)"},
    {"选择框14", L"Button", rect(135, 189, 110, 29), "大蜘蛛(dr.web)"},
    {"选择框12", L"Button", rect(135, 216, 129, 29), "比特梵德"},
    {"选择框4", L"Button", rect(260, 85, 110, 29), "迈克菲(McAfee)"},
    {"选择框15", L"Button", rect(260, 110, 110, 29), "卡巴斯基"},
    {"选择框16", L"Button", rect(260, 136, 110, 29), "小红伞(avira)"},
    {"选择框17", L"Button", rect(260, 163, 96, 24), "AVG"},
    {"按钮4", L"Button", rect(268, 211, 100, 32), "全选"},
    {"标签5", L"Static", rect(7, 254, 81, 25), "结果接收邮箱："},
    {"编辑框1", L"Edit", rect(92, 256, 168, 24), ""},
    {"按钮2", L"Button", rect(266, 254, 102, 50), "发送该文件"},
    {"选择框1", L"Button", rect(10, 289, 168, 16), ""},
    {"标签7", L"Static", rect(384, 1, 168, 32), "在下面填写您额外想说的话："},
    {"编辑框2", L"Edit", rect(380, 44, 220, 260), ""},
};

TEST_F(MainWindowTest, EveryControlHasItsPlaceTextAndStartingState) {
  for (const ExpectedControl& expected : kControls) {
    SCOPED_TRACE(expected.name);
    const HWND control = window.control(expected.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(classOf(control), expected.windowClass);
    EXPECT_EQ(placeOf(control), expected.place);
    EXPECT_EQ(toUtf8(textOf(control)), expected.text);
    if (std::wstring(expected.windowClass) == L"Button") {
      EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED, expected.checked);
    }
    EXPECT_TRUE(IsWindowVisible(control));
  }
}

TEST_F(MainWindowTest, TheWindowIsFixedCentredAndTitled) {
  RECT outer{};
  GetWindowRect(window.handle(), &outer);
  EXPECT_EQ(outer.right - outer.left, 614);
  EXPECT_EQ(outer.bottom - outer.top, 340);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 614) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 340) / 2);
  EXPECT_EQ(toUtf8(textOf(window.handle())), "VUSK_病毒样本及误报文件上报体系");
  const LONG style = GetWindowLongW(window.handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "no maximise button";
  EXPECT_FALSE(style & WS_THICKFRAME) << "the user cannot resize it";
  EXPECT_EQ(GetWindow(window.handle(), GW_OWNER), nullptr) << "a task-bar button of its own";
  // The program's own icon, in the title bar and on the task bar.
  EXPECT_NE(SendMessageW(window.handle(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(window.handle(), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST(MainWindowScale, PlacesAndFontsGrowWithTheDpi) {
  for (const int dpi : {120, 144}) {
    SCOPED_TRACE(dpi);
    const MainWindow scaled{DpiScale(dpi)};
    RECT outer{};
    GetWindowRect(scaled.handle(), &outer);
    EXPECT_EQ(outer.right - outer.left, MulDiv(614, dpi, 96));
    for (const ExpectedControl& expected : kControls) {
      SCOPED_TRACE(expected.name);
      const RECT at96 = expected.place;
      const RECT want{MulDiv(at96.left, dpi, 96), MulDiv(at96.top, dpi, 96),
                      MulDiv(at96.left, dpi, 96) + MulDiv(at96.right - at96.left, dpi, 96),
                      MulDiv(at96.top, dpi, 96) + MulDiv(at96.bottom - at96.top, dpi, 96)};
      EXPECT_EQ(placeOf(scaled.control(expected.name)), want);
    }
    LOGFONTW hint{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(scaled.control("标签4"), WM_GETFONT, 0, 0)), sizeof hint, &hint);
    EXPECT_EQ(hint.lfHeight, -MulDiv(20, dpi, 96));
  }
}

// The window as the program opens it, at the DPI the system reports
// (VUSK_SCREEN_DPI of the virtual screen, 96 unless set).
TEST(MainWindowScale, TheSystemDpiScalesTheWindowAsItOpens) {
  const char* asked = std::getenv("VUSK_SCREEN_DPI");
  const int dpi = asked ? std::atoi(asked) : 96;
  const MainWindow opened;
  EXPECT_EQ(opened.scale().dpi(), dpi);
  RECT outer{};
  GetWindowRect(opened.handle(), &outer);
  EXPECT_EQ(outer.right - outer.left, MulDiv(614, dpi, 96));
  EXPECT_EQ(outer.bottom - outer.top, MulDiv(340, dpi, 96));
  EXPECT_EQ(placeOf(opened.control("按钮2")).right, MulDiv(266, dpi, 96) + MulDiv(102, dpi, 96));
  LOGFONTW hint{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(opened.control("标签4"), WM_GETFONT, 0, 0)), sizeof hint, &hint);
  EXPECT_EQ(hint.lfHeight, -MulDiv(20, dpi, 96));
}

TEST_F(MainWindowTest, ThePasswordHintIsBoldRedYaHeiAndTheRestUseTheGuiFont) {
  LOGFONTW hint{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window.control("标签4"), WM_GETFONT, 0, 0)), sizeof hint, &hint);
  EXPECT_EQ(std::wstring(hint.lfFaceName), L"微软雅黑");
  EXPECT_EQ(hint.lfHeight, -20) << "a character height of 20 pixels";
  EXPECT_EQ(hint.lfWeight, FW_BOLD);
  EXPECT_EQ(hint.lfCharSet, GB2312_CHARSET);

  // The colour the window hands the label to draw with.
  const HDC context = GetDC(window.control("标签4"));
  SendMessageW(window.handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context),
               reinterpret_cast<LPARAM>(window.control("标签4")));
  EXPECT_EQ(GetTextColor(context), RGB(255, 0, 0));
  SendMessageW(window.handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context),
               reinterpret_cast<LPARAM>(window.control("标签1")));
  EXPECT_EQ(GetTextColor(context), RGB(0, 0, 0));
  ReleaseDC(window.control("标签4"), context);

  const auto guiFont = SendMessageW(window.control("按钮1"), WM_GETFONT, 0, 0);
  EXPECT_NE(guiFont, 0);
  for (const char* name : {"标签1", "单选框1", "选择框2", "编辑框1", "编辑框2", "选择框1"})
    EXPECT_EQ(SendMessageW(window.control(name), WM_GETFONT, 0, 0), guiFont) << name;
}

TEST_F(MainWindowTest, ThePathLabelHasAThinBlackBorder) {
  const HWND label = window.pathLabel();
  EXPECT_TRUE(GetWindowLongW(label, GWL_STYLE) & WS_BORDER);
  RedrawWindow(label, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  pumpMessages(window);
  RECT outer{};
  GetWindowRect(label, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // The pixels on screen: the border's four sides, and inside it the
  // face colour of the empty label.
  const HDC context = GetWindowDC(label);
  const POINT border[] = {{0, 0}, {width / 2, 0}, {width - 1, height / 2}, {width / 2, height - 1}, {0, height - 1}};
  for (const POINT& at : border)
    EXPECT_EQ(GetPixel(context, at.x, at.y), RGB(0, 0, 0)) << "(" << at.x << ", " << at.y << ")";
  EXPECT_EQ(GetPixel(context, width / 2, height / 2), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(label, context);
}

TEST_F(MainWindowTest, ControlsThatDifferFromTheirKind) {
  EXPECT_FALSE(IsWindowEnabled(window.connectionIndicator())) << "the indicator is greyed";
  EXPECT_EQ(SendMessageW(window.connectionIndicator(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  const LONG message = GetWindowLongW(window.extraMessageEdit(), GWL_STYLE);
  EXPECT_TRUE(message & ES_MULTILINE);
  EXPECT_FALSE(message & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL)) << "lines break at the width, no scroll bars";
  EXPECT_TRUE(GetWindowLongW(window.replyAddressEdit(), GWL_STYLE) & ES_AUTOHSCROLL);
  for (const char* edit : {"编辑框1", "编辑框2"}) {
    const LONG style = GetWindowLongW(window.control(edit), GWL_STYLE);
    EXPECT_FALSE(style & (ES_PASSWORD | ES_UPPERCASE | ES_LOWERCASE | ES_NUMBER)) << edit;
  }
  for (const char* button : {"按钮1", "按钮2", "按钮3", "按钮4"})
    EXPECT_FALSE(GetWindowLongW(window.control(button), GWL_STYLE) & BS_DEFPUSHBUTTON) << "no default button";
  // A long path is cut off at the label's edge, on one line.
  EXPECT_EQ(GetWindowLongW(window.pathLabel(), GWL_STYLE) & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
}

TEST_F(MainWindowTest, TheFocusStartsOnTheSampleButtonAndTabWalksTheOrderBothWays) {
  const std::vector<std::string> order = {
      "单选框1", "单选框2", "按钮1",  "按钮2",  "按钮3",  "选择框2",  "选择框3",  "编辑框1",
      "选择框9", "选择框8", "选择框7", "选择框6", "选择框4", "选择框5",  "选择框11", "选择框10",
      "按钮4",   "选择框12", "选择框13", "选择框14", "选择框15", "选择框16", "编辑框2",  "选择框17", "单选框1"};
  ASSERT_EQ(focused(), "单选框1");
  EXPECT_EQ(walk(false, order.size() - 1), order);
  EXPECT_EQ(walk(true, order.size() - 1), std::vector<std::string>(order.rbegin(), order.rend()));
}

TEST_F(MainWindowTest, TheControlThatHadTheFocusGetsItBackWithTheWindow) {
  SetFocus(window.replyAddressEdit());
  // Another window takes the focus, then the window is activated again. The
  // activation is sent as the system sends it: whether a window manager lets
  // a program take the foreground back is its own affair.
  const UniqueWindow other(CreateWindowExW(0, L"EDIT", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                           nullptr, nullptr, nullptr, nullptr));
  SendMessageW(window.handle(), WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(other.get()));
  SetFocus(other.get());
  ASSERT_EQ(GetFocus(), other.get());
  SendMessageW(window.handle(), WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(other.get()));
  EXPECT_EQ(focused(), "编辑框1");
}

TEST_F(MainWindowTest, TabLeavesTheMessageBoxAndEnterStartsANewLineThere) {
  SetFocus(window.extraMessageEdit());
  SetWindowTextW(window.extraMessageEdit(), L"ab");
  SendMessageW(window.extraMessageEdit(), EM_SETSEL, 2, 2);
  pressKey(window, VK_RETURN);
  pressKey(window, VK_TAB);
  EXPECT_EQ(focused(), "选择框17");
  EXPECT_EQ(textOf(window.extraMessageEdit()), L"ab\r\n");
}

TEST_F(MainWindowTest, EscAsksToCloseFromEveryControl) {
  int asked = 0;
  int closed = 0;
  bool agree = false;
  window.setHandlers({.closeQuery = [&] { ++asked; return agree; }, .closed = [&] { ++closed; }});
  for (const char* name : {"单选框1", "按钮2", "选择框9", "编辑框1", "编辑框2"}) {
    SetFocus(window.control(name));
    pressKey(window, VK_ESCAPE);
  }
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(closed, 0) << "a query that answers false keeps the window";
  EXPECT_TRUE(IsWindowVisible(window.handle()));
  agree = true;
  pressKey(window, VK_ESCAPE);
  EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowTest, EveryArrowKeyOnARadioButtonSelectsAndFocusesTheOther) {
  for (const WPARAM key : {VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT}) {
    const bool sampleBefore = SendMessageW(window.sampleRadio(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetFocus(sampleBefore ? window.sampleRadio() : window.falsePositiveRadio());
    pressKey(window, key);
    EXPECT_EQ(focused(), sampleBefore ? "单选框2" : "单选框1") << key;
    EXPECT_EQ(SendMessageW(window.sampleRadio(), BM_GETCHECK, 0, 0) == BST_CHECKED, !sampleBefore);
    EXPECT_EQ(SendMessageW(window.falsePositiveRadio(), BM_GETCHECK, 0, 0) == BST_CHECKED, sampleBefore);
  }
}

TEST_F(MainWindowTest, AVendorClickTogglesTheBoxFirstAndIsReportedOnce) {
  std::vector<std::pair<int, bool>> clicks;
  window.setHandlers({.vendorClicked = [&](int row) {
    clicks.emplace_back(row, SendMessageW(window.vendorBox(row), BM_GETCHECK, 0, 0) == BST_CHECKED);
  }});
  const HWND box = window.control("选择框4");  // vendor row 3
  const RECT place = placeOf(box);
  // Anywhere in the box's rectangle, also far right of its caption.
  clickAt(box, 5, 5);
  clickAt(box, place.right - place.left - 2, place.bottom - place.top - 2);
  SendMessageW(window.vendorBox(5), BM_SETCHECK, BST_CHECKED, 0);  // the program's change raises nothing
  EXPECT_EQ(clicks, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}}));
}

TEST_F(MainWindowTest, RadioClicksKeepExactlyOneSelectedAndTheGreyedIndicatorTakesNothing) {
  int handled = 0;
  window.setHandlers({.vendorClicked = [&](int) { ++handled; }, .selectAllClicked = [&] { ++handled; }});
  const HWND falsePositive = window.falsePositiveRadio();
  const RECT place = placeOf(falsePositive);
  clickAt(falsePositive, place.right - place.left - 2, 3);
  EXPECT_EQ(SendMessageW(falsePositive, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(window.sampleRadio(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  clickAt(falsePositive, 5, 5);
  EXPECT_EQ(SendMessageW(falsePositive, BM_GETCHECK, 0, 0), BST_CHECKED) << "a click on the selected one keeps it";

  clickAt(window.connectionIndicator(), 5, 5);
  EXPECT_EQ(SendMessageW(window.connectionIndicator(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(handled, 0);
}

TEST_F(MainWindowTest, EachButtonReportsItsClick) {
  std::vector<std::string> clicked;
  window.setHandlers({.selectAllClicked = [&] { clicked.push_back("按钮4"); },
                      .browseClicked = [&] { clicked.push_back("按钮1"); },
                      .sendClicked = [&] { clicked.push_back("按钮2"); },
                      .copyClicked = [&] { clicked.push_back("按钮3"); }});
  for (const char* name : {"按钮1", "按钮2", "按钮3", "按钮4"}) {
    SetFocus(window.control(name));
    pressKey(window, VK_SPACE);  // Space presses the focused button
  }
  pressKey(window, VK_RETURN);  // Enter presses nothing
  EXPECT_EQ(clicked, (std::vector<std::string>{"按钮1", "按钮2", "按钮3", "按钮4"}));
}

// What Windows' button control does and wine 8's no longer does: an
// unchecked radio button that gets the focus reports BN_CLICKED to its
// parent from within its WM_SETFOCUS, unless it is pushed by the mouse
// (ReactOS's control does so unasked, Windows' unless told BM_SETDONTCLICK,
// which this one ignores). Every radio button made on this thread while it
// lives does so, beneath whatever its window puts over it later.
class FocusClickingRadioButtons {
 public:
  FocusClickingRadioButtons() : hook_(SetWindowsHookExW(WH_CBT, &onCbt, nullptr, GetCurrentThreadId())) {
    focusClicks = 0;
  }
  ~FocusClickingRadioButtons() { UnhookWindowsHookEx(hook_); }
  FocusClickingRadioButtons(const FocusClickingRadioButtons&) = delete;
  FocusClickingRadioButtons& operator=(const FocusClickingRadioButtons&) = delete;

  static inline int focusClicks = 0;  // reported since the last look

 private:
  static LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const auto made = reinterpret_cast<HWND>(wParam);
      const DWORD type = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs->style & BS_TYPEMASK;
      if (classOf(made) == L"Button" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON))
        SetWindowSubclass(made, &clickOnFocus, 1, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static LRESULT CALLBACK clickOnFocus(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR) {
    if (message == WM_NCDESTROY) RemoveWindowSubclass(button, &clickOnFocus, id);
    const LRESULT result = DefSubclassProc(button, message, wParam, lParam);
    if (message == WM_SETFOCUS && !(SendMessageW(button, BM_GETSTATE, 0, 0) & (BST_CHECKED | BST_PUSHED))) {
      ++focusClicks;
      SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    }
    return result;
  }

  HHOOK hook_;
};

// The window over radio buttons that click on focus, as on Windows: the
// emulation goes first, so that the window's own buttons are made under it.
class RadioFocusClickTest : private FocusClickingRadioButtons, public MainWindowTest {
 protected:
  bool sampleChosen() const { return SendMessageW(window.sampleRadio(), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  bool falsePositiveChosen() const {
    return SendMessageW(window.falsePositiveRadio(), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  static int takeFocusClicks() { return std::exchange(focusClicks, 0); }
};

TEST_F(RadioFocusClickTest, TheFocusReachingTheUnchosenButtonChoosesNothing) {
  struct Way {
    const char* name;
    std::function<void()> moveFocus;
  };
  const Way ways[] = {
      {"Tab from 单选框1",
       [&] {
         SetFocus(window.sampleRadio());
         pressKey(window, VK_TAB);
       }},
      {"Shift+Tab from 按钮1",
       [&] {
         SetFocus(window.control("按钮1"));
         pressKey(window, VK_TAB, true);
       }},
      {"Up on 按钮1",
       [&] {
         SetFocus(window.control("按钮1"));
         pressKey(window, VK_UP);
       }},
      {"the window activated again",
       [&] {
         SetFocus(window.falsePositiveRadio());
         SendMessageW(window.handle(), WM_ACTIVATE, WA_INACTIVE, 0);
         SetFocus(nullptr);
         takeFocusClicks();  // only the one the activation brings counts
         SendMessageW(window.handle(), WM_ACTIVATE, WA_ACTIVE, 0);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    takeFocusClicks();
    way.moveFocus();
    EXPECT_EQ(focused(), "单选框2");
    EXPECT_GE(takeFocusClicks(), 1) << "the button reported its focus-time click";
    EXPECT_TRUE(sampleChosen());
    EXPECT_FALSE(falsePositiveChosen());
  }
}

TEST_F(RadioFocusClickTest, AClickSpaceAndTheArrowKeysStillChoose) {
  // Space on the focused, unchosen button.
  SetFocus(window.falsePositiveRadio());
  pressKey(window, VK_SPACE);
  EXPECT_TRUE(falsePositiveChosen());
  EXPECT_FALSE(sampleChosen());
  // A click on the other one, which has not the focus: the press focuses
  // it (and brings its focus-time click), the release chooses it.
  takeFocusClicks();
  const LPARAM at = MAKELPARAM(5, 5);
  PostMessageW(window.sampleRadio(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window.sampleRadio(), WM_LBUTTONUP, 0, at);
  pumpMessages(window);
  EXPECT_EQ(focused(), "单选框1");
  EXPECT_TRUE(sampleChosen());
  EXPECT_FALSE(falsePositiveChosen());
  // An arrow key chooses the other and gives it the focus.
  pressKey(window, VK_DOWN);
  EXPECT_EQ(focused(), "单选框2");
  EXPECT_TRUE(falsePositiveChosen());
  EXPECT_FALSE(sampleChosen());
}

}  // namespace
}  // namespace vusk::win32
