#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "win32/dpi_scale.h"
#include "win32/handles.h"
#include "win32/program_icon.h"
#include "win32/progress_label.h"
#include "vendors/vendor_directory.h"
#include "window/window_description.h"

namespace vusk::win32 {

// The program's one window and its controls, built from the core's
// description of it (window/window_description.h): each control named as
// the layout names it (标签1, 按钮2, 选择框3, ...), at its place scaled by
// the DPI, with its caption.
//
// It knows nothing of what the buttons do: it reports clicks through its
// handlers and asks the close query before it closes. Made hidden; show()
// shows it.
class MainWindow {
 public:
  struct Handlers {
    std::function<void(int row)> vendorClicked{};  // after the click has toggled the box
    std::function<void()> selectAllClicked{};
    // The user chose the other kind (单选框1 / 单选框2), by mouse or key;
    // the radio buttons already show the new choice.
    std::function<void()> kindChanged{};
    // The item of box `row`'s context menu that opens the vendor's web form.
    std::function<void(int row)> vendorPortalChosen{};
    std::function<void()> browseClicked{};
    std::function<void()> sendClicked{};
    std::function<void()> copyClicked{};
    // The system menu's account set-up item (kAccountSetupCommand).
    std::function<void()> accountSetupChosen{};
    std::function<bool()> closeQuery{};  // false keeps the window open
    std::function<void()> closed{};    // the close query agreed
    // The user's session ends (log-off, shut-down) after the close query has
    // cleaned up: the program must be ended before this returns, as the
    // system may end the process at any time after that.
    std::function<void()> sessionEnded{};
  };

  // The system menu's item that opens the account set-up: a WM_SYSCOMMAND
  // of the program's own, below the system's commands (0xF000), its low
  // four bits clear as the system's are.
  static constexpr UINT kAccountSetupCommand = 0x0010;

  explicit MainWindow(DpiScale scale = systemDpiScale());
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

  HWND handle() const { return window_.get(); }
  // The control the layout names `name`, or null.
  HWND control(std::string_view name) const;
  // The control of a role, as control() of its name.
  HWND control(window::ControlRole role) const;
  HWND vendorBox(int row) const;  // vendor table row 1..16
  HWND sampleRadio() const { return control(window::ControlRole::sampleRadio); }
  HWND falsePositiveRadio() const { return control(window::ControlRole::falsePositiveRadio); }
  ProgressLabel& statusLabel() { return *statusLabel_; }
  HWND pathLabel() const { return control(window::ControlRole::pathLabel); }
  HWND replyAddressEdit() const { return control(window::ControlRole::replyAddressEdit); }
  HWND extraMessageEdit() const { return control(window::ControlRole::extraMessageEdit); }
  HWND connectionIndicator() const { return control(window::ControlRole::connectionIndicator); }
  const DpiScale& scale() const { return scale_; }

  // Draws vendor box `row` (1..16): enabled or greyed, its tooltip (lines
  // end in LF), and whether its context menu offers the vendor's web form.
  // A greyed box keeps both.
  void showVendorBox(int row, bool enabled, const std::wstring& tooltip, bool offersPortal);
  // The tooltip control that shows the vendor boxes' tooltips.
  HWND vendorTooltips() const { return tooltips_.get(); }
  // The id under which box `row`'s tooltip is registered on the main
  // window (by the box's rectangle), where it shows while the box is greyed.
  static UINT_PTR vendorToolId(int row) { return static_cast<UINT_PTR>(row); }

  // Centred on the primary screen, the focus on the first control of the
  // Tab order.
  void show();
  void hide() { ShowWindow(window_.get(), SW_HIDE); }

  // The window's keyboard: Esc, Tab, the arrow keys on the radio buttons,
  // and what a dialog's keyboard does besides. True when `message` was
  // handled and must not be dispatched.
  bool handleKeyboard(MSG& message);

  // Asks the close query, as the close button does.
  void requestClose() { SendMessageW(window_.get(), WM_CLOSE, 0, 0); }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The radio buttons and the path label, subclassed (subclassId says which).
  static LRESULT CALLBACK controlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR subclassId, DWORD_PTR);
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void buildControls();
  void buildVendorTooltips();
  // Box `row`'s two tools of the tooltip control, showing `text`: the one
  // on the main window over the box's rectangle (its rectangle left for the
  // caller to set), then the one on the box.
  std::array<TTTOOLINFOW, 2> vendorTools(int row, wchar_t* text) const;
  // The box's context menu, at `screenPoint` or, from the keyboard, below
  // the box; nothing when the box offers no web form.
  void showVendorMenu(int row, std::optional<POINT> screenPoint);
  bool onContextMenu(HWND clicked, LPARAM position);
  int vendorRowOf(HWND control) const;  // 0: not a vendor box
  void orderTabStops();
  HWND firstTabStop() const;
  void onCommand(int controlId, int notification);
  void selectKind(HWND radio);
  void moveFocus(bool forward);
  bool isOwnControl(HWND control) const;
  HWND otherRadio(HWND radio) const;

  DpiScale scale_;
  UniqueFont guiFont_;
  UniqueFont hintFont_;
  ProgramIcons icons_;
  UniqueWindow window_;
  std::map<std::string, HWND, std::less<>> controls_;  // children: the window destroys them
  std::map<window::ControlRole, HWND> controlsByRole_;
  std::map<int, int> vendorRowById_;                  // control id → vendor row
  std::array<HWND, vendors::kVendorCount> vendorBoxes_{};
  std::array<bool, vendors::kVendorCount> vendorOffersPortal_{};
  UniqueWindow tooltips_;  // owned by the main window, destroyed before it
  std::optional<ProgressLabel> statusLabel_;
  HWND lastFocus_ = nullptr;  // restored when the window is activated again
  // The radio button inside its WM_SETFOCUS, when one is: a click it
  // reports then is the focus-time notification, not the user's choice.
  HWND radioTakingFocus_ = nullptr;
  Handlers handlers_;
};

}  // namespace vusk::win32
