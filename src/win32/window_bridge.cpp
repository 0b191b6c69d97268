#include "win32/window_bridge.h"

#include <shellapi.h>

#include "platform/native_path.h"
#include "win32/clipboard.h"
#include "win32/main_window.h"
#include "win32/wide_text.h"
#include "window/window_description.h"
#include "wording/describe.h"

namespace vusk::win32 {

namespace {

bool isChecked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void setChecked(HWND button, bool checked) {
  // BM_SETCHECK raises no BN_CLICKED, so no handler runs.
  SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

WindowBridge::WindowBridge(MainWindow& window) : window_(window), resultsLists_(window.scale()) {}

WindowBridge::~WindowBridge() { beginClosing(); }

bool WindowBridge::isVendorTicked(int row) {
  return dispatcher_.call([&] { return isChecked(window_.vendorBox(row)); }, false);
}

void WindowBridge::setVendorTicked(int row, bool ticked) {
  dispatcher_.run([&] { setChecked(window_.vendorBox(row), ticked); });
}

void WindowBridge::showVendorBox(const workflow::VendorBoxState& state) {
  const std::wstring tooltip = fromGb18030(wording::describe(state));
  dispatcher_.run([&] { window_.showVendorBox(state.row, state.enabled(), tooltip, state.offersPortal()); });
}

bool WindowBridge::isSampleSelected() {
  return dispatcher_.call([&] { return isChecked(window_.sampleRadio()); }, false);
}

bool WindowBridge::isFalsePositiveSelected() {
  return dispatcher_.call([&] { return isChecked(window_.falsePositiveRadio()); }, false);
}

void WindowBridge::showStatus(workflow::Status status) {
  const std::wstring text = fromGb18030(wording::describe(status));
  dispatcher_.run([&] {
    window_.statusLabel().setProgress(std::nullopt);
    window_.statusLabel().setText(text.c_str());
  });
}

void WindowBridge::showSendProgress(workflow::SendProgress progress) {
  // Posted, not waited for: drawing must not slow the upload. In order with
  // the worker's other calls, so it never lands after the result has
  // cleared the fill.
  dispatcher_.post([this, share = progress.share()] { window_.statusLabel().setProgress(share); });
}

void WindowBridge::setPathText(const std::string& path) {
  // The core's paths are UTF-8.
  const std::wstring text = platform::pathFromUtf8(path).native();
  dispatcher_.run([&] {
    SetWindowTextW(window_.pathLabel(), text.c_str());
    UpdateWindow(window_.pathLabel());
  });
}

std::string WindowBridge::pathText() {
  return dispatcher_.call([&] { return platform::utf8Of(windowText(window_.pathLabel())); }, std::string());
}

std::string WindowBridge::replyAddressText() {
  return dispatcher_.call([&] { return toGb18030(windowText(window_.replyAddressEdit())); }, std::string());
}

std::string WindowBridge::extraMessageText() {
  // The edit box's lines already end in CR LF, as the mail body's must.
  return dispatcher_.call([&] { return toGb18030(windowText(window_.extraMessageEdit())); }, std::string());
}

void WindowBridge::showIndicator(workflow::Indicator indicator) {
  const bool ticked = indicator == workflow::Indicator::connected;
  const std::wstring caption = fromGb18030(wording::describe(indicator));
  dispatcher_.run([&] {
    const HWND box = window_.connectionIndicator();
    setChecked(box, ticked);
    SetWindowTextW(box, caption.c_str());
    UpdateWindow(box);
  });
}

std::string WindowBridge::runFileDialog() {
  return dispatcher_.call([&] { return toUtf8(fileDialog_.run(window_.handle())); }, std::string());
}

bool WindowBridge::showMessage(const workflow::Message& message) {
  // The result is shown: the progress fill has done its work.
  dispatcher_.run([&] { window_.statusLabel().setProgress(std::nullopt); });
  return boxes_.show(fromGb18030(wording::describe(message)), message.asksToConfirm());
}

workflow::ArchiveAnswer WindowBridge::askAboutArchive(const workflow::ArchiveQuestion& question) {
  std::vector<std::wstring> captions;
  std::size_t escapeButton = 0;
  for (const window::QuestionButton& button : window::archiveQuestionButtons()) {
    if (button.answer == window::kArchiveQuestionEscapeAnswer) escapeButton = captions.size();
    captions.push_back(fromGb18030(button.caption));
  }
  const auto pressed = boxes_.ask(window_.handle(), fromGb18030(wording::describe(question)), captions, escapeButton);
  if (!pressed) return window::kArchiveQuestionEscapeAnswer;
  return window::archiveQuestionButtons()[*pressed].answer;
}

void WindowBridge::openResultsList(int listId, const std::vector<tracking::VendorVerdict>& verdicts,
                                   int watchMinutes) {
  dispatcher_.post([this, listId, verdicts, watchMinutes] { resultsLists_.open(listId, verdicts, watchMinutes); });
}

void WindowBridge::showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) {
  dispatcher_.post([this, listId, index, verdict] { resultsLists_.showVerdict(listId, index, verdict); });
}

void WindowBridge::showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) {
  dispatcher_.post([this, listId, outcome] { resultsLists_.showWatchEnd(listId, outcome); });
}

bool WindowBridge::openWebPage(const std::string& address) {
  // The core hands over only http and https addresses of plain ASCII: the
  // system gives them to the user's browser, nothing else.
  const std::wstring url = fromUtf8(address);
  return dispatcher_.call(
      [&] {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return result > 32;
      },
      false);
}

bool WindowBridge::placeOnClipboard(const std::string& text) {
  const std::wstring wide = fromGb18030(text);
  return dispatcher_.call([&] { return placeTextOnClipboard(window_.handle(), wide); }, false);
}

void WindowBridge::endEventLoop() {
  // Dropped when the window's thread is already ending the program.
  dispatcher_.post([] { PostQuitMessage(0); });
}

void WindowBridge::beginClosing() {
  dispatcher_.close();
  boxes_.closeAll();
}

}  // namespace vusk::win32
