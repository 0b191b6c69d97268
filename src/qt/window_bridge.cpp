#include "qt/window_bridge.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QUrl>

#include <algorithm>

#include "qt/main_window.h"
#include "qt/message_box.h"
#include "qt/results_list_window.h"
#include "qt/text_codec.h"
#include "wording/describe.h"
#include "window/window_description.h"

namespace vusk::shell {

namespace {

ResultsListWindow::Cells cellsOf(const tracking::VendorVerdict& verdict, int watchMinutes) {
  const auto worded = wording::resultCells(verdict, watchMinutes);
  return {fromGb18030(worded[0]), fromGb18030(worded[1]), fromGb18030(worded[2])};
}

}  // namespace

WindowBridge::WindowBridge(MainWindow& window) : window_(window) {}

WindowBridge::~WindowBridge() { beginClosing(); }

bool WindowBridge::isVendorTicked(int row) {
  return dispatcher_.call([&] { return window_.vendorBox(row).isChecked(); }, false);
}

void WindowBridge::setVendorTicked(int row, bool ticked) {
  // setChecked raises no clicked signal, so no handler runs.
  dispatcher_.run([&] { window_.vendorBox(row).setChecked(ticked); });
}

void WindowBridge::showVendorBox(const workflow::VendorBoxState& state) {
  dispatcher_.run([&] {
    QCheckBox& box = window_.vendorBox(state.row);
    box.setEnabled(state.enabled());
    // Qt shows a disabled widget's tooltip as well: it says why the box is greyed.
    box.setToolTip(fromGb18030(wording::describe(state)));
    window_.setVendorPortalOffered(state.row, state.offersPortal());
  });
}

bool WindowBridge::isSampleSelected() {
  return dispatcher_.call([&] { return window_.sampleRadio().isChecked(); }, false);
}

bool WindowBridge::isFalsePositiveSelected() {
  return dispatcher_.call([&] { return window_.falsePositiveRadio().isChecked(); }, false);
}

void WindowBridge::showStatus(workflow::Status status) { setStatusText(wording::describe(status)); }

void WindowBridge::showIndicator(workflow::Indicator indicator) {
  setIndicator(indicator == workflow::Indicator::connected, wording::describe(indicator));
}

bool WindowBridge::showMessage(const workflow::Message& message) {
  return showMessage(wording::describe(message), message.asksToConfirm());
}

void WindowBridge::endEventLoop() {
  // Dropped when the window's thread is already ending the program.
  dispatcher_.post([] { QCoreApplication::exit(0); });
}

void WindowBridge::setStatusText(const std::string& text) {
  dispatcher_.run([&] {
    window_.statusLabel().setProgress(std::nullopt);
    window_.statusLabel().setText(fromGb18030(text));
  });
}

void WindowBridge::showSendProgress(workflow::SendProgress progress) {
  // Queued, not waited for: drawing must not slow the upload. Posted in
  // order with the worker's other calls, so it never lands after the
  // result has cleared the fill.
  dispatcher_.post([this, share = progress.share()] { window_.statusLabel().setProgress(share); });
}

void WindowBridge::setPathText(const std::string& path) {
  dispatcher_.run([&] { window_.pathLabel().setText(fromNativePath(path)); });
}

std::string WindowBridge::pathText() {
  return dispatcher_.call([&] { return toNativePath(window_.pathLabel().text()); }, std::string());
}

std::string WindowBridge::replyAddressText() {
  return dispatcher_.call([&] { return toGb18030(window_.replyAddressEdit().text()); }, std::string());
}

std::string WindowBridge::extraMessageText() {
  return dispatcher_.call(
      [&] {
        // The message goes into a mail body, whose lines end in CR LF.
        QString message = window_.extraMessageEdit().toPlainText();
        message.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        return toGb18030(message);
      },
      std::string());
}

void WindowBridge::setIndicator(bool ticked, const std::string& caption) {
  dispatcher_.run([&] {
    QCheckBox& indicator = window_.connectionIndicator();
    indicator.setChecked(ticked);
    indicator.setText(fromGb18030(caption));
  });
}

std::string WindowBridge::runFileDialog() {
  return dispatcher_.call([&] { return toNativePath(window_.fileDialog().run()); }, std::string());
}

workflow::ArchiveAnswer WindowBridge::askAboutArchive(const workflow::ArchiveQuestion& question) {
  return dispatcher_.call(
      [&] {
        // Modal to the window's thread, as a box of its own thread is.
        const std::unique_ptr<QMessageBox> box = makeArchiveQuestionBox(fromGb18030(wording::describe(question)));
        box->exec();
        return archiveAnswerOf(*box);
      },
      window::kArchiveQuestionEscapeAnswer);
}

bool WindowBridge::showMessage(const std::string& text, bool withCancel) {
  // The result is shown: the progress fill has done its work.
  dispatcher_.run([&] { window_.statusLabel().setProgress(std::nullopt); });
  if (dispatcher_.onWindowThread()) {
    // A box of the window's own thread blocks the window until answered.
    const std::unique_ptr<QMessageBox> box = makeProgramMessageBox(fromGb18030(text), withCancel);
    return answeredOk(box->exec());
  }
  return dispatcher_.callFromWorker<bool>(
      [this, text, withCancel](WindowThreadDispatcher::Completion<bool> answer) {
        showWorkerMessage(text, withCancel, std::move(answer));
      },
      false);
}

void WindowBridge::showWorkerMessage(const std::string& text, bool withCancel,
                                     WindowThreadDispatcher::Completion<bool> answer) {
  std::unique_ptr<QMessageBox> box = makeProgramMessageBox(fromGb18030(text), withCancel);
  QMessageBox* shown = box.get();
  // QMessageBox is modal by default; this one must leave the window usable.
  shown->setWindowModality(Qt::NonModal);
  connect(shown, &QDialog::finished, this, [this, shown, answer](int result) {
    answer(answeredOk(result));
    const auto owned = std::find_if(workerBoxes_.begin(), workerBoxes_.end(),
                                    [shown](const std::unique_ptr<QMessageBox>& each) { return each.get() == shown; });
    if (owned != workerBoxes_.end()) {
      // It is still delivering this signal: delete it once that is over.
      owned->release()->deleteLater();
      workerBoxes_.erase(owned);
    }
  });
  workerBoxes_.push_back(std::move(box));
  shown->show();
}

bool WindowBridge::openWebPage(const std::string& address) {
  return dispatcher_.call(
      [&] {
        const QUrl page(QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
        return page.isValid() && QDesktopServices::openUrl(page);
      },
      false);
}

bool WindowBridge::placeOnClipboard(const std::string& text) {
  return dispatcher_.call(
      [&] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        const QString password = fromGb18030(text);
        clipboard->setText(password);
        return clipboard->text() == password;
      },
      false);
}

void WindowBridge::openResultsList(int listId, const std::vector<tracking::VendorVerdict>& verdicts,
                                   int watchMinutes) {
  // Queued, not waited for: the worker goes on to watch the mailbox, and
  // its tracker changes the verdicts meanwhile, so they go as a copy.
  dispatcher_.post([this, listId, verdicts, watchMinutes] {
    if (resultsLists_.contains(listId)) return;
    std::vector<ResultsListWindow::Cells> rows;
    rows.reserve(verdicts.size());
    for (const tracking::VendorVerdict& verdict : verdicts) rows.push_back(cellsOf(verdict, watchMinutes));
    // Deletes itself when closed (WA_DeleteOnClose); beginClosing deletes
    // it with the window. No parent: an owner would keep it above the
    // main window.
    auto* list = new ResultsListWindow(listId, rows, fromGb18030(wording::describeWatching(watchMinutes)));
    connect(list, &ResultsListWindow::closed, this, [this](int closedId) {
      if (resultsLists_.erase(closedId) > 0) emit resultsListClosed(closedId);
    });
    resultsLists_.emplace(listId, OpenList{list, watchMinutes});
    list->show();
  });
}

void WindowBridge::showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) {
  dispatcher_.post([this, listId, index, verdict] {
    const auto open = resultsLists_.find(listId);
    if (open == resultsLists_.end() || !open->second.window) return;
    open->second.window->showRow(index, cellsOf(verdict, open->second.watchMinutes));
  });
}

void WindowBridge::showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) {
  dispatcher_.post([this, listId, outcome] {
    if (ResultsListWindow* list = resultsList(listId)) list->showWatchLine(fromGb18030(wording::describe(outcome)));
  });
}

ResultsListWindow* WindowBridge::resultsList(int listId) const {
  const auto open = resultsLists_.find(listId);
  return open == resultsLists_.end() ? nullptr : open->second.window.data();
}

void WindowBridge::beginClosing() {
  dispatcher_.close();
  for (const std::unique_ptr<QMessageBox>& box : workerBoxes_) box->disconnect(this);
  workerBoxes_.clear();
  // The lists go with the window. Their watches are the session's to end:
  // this is no user's close of a list.
  std::map<int, OpenList> lists;
  lists.swap(resultsLists_);
  for (auto& [listId, open] : lists) {
    if (!open.window) continue;
    open.window->disconnect(this);
    delete open.window.data();
  }
}

}  // namespace vusk::shell
