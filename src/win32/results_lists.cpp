#include "win32/results_lists.h"

#include "win32/wide_text.h"
#include "wording/describe.h"

namespace vusk::win32 {

namespace {

ResultsWindow::Row rowOf(const tracking::VendorVerdict& verdict, int watchMinutes) {
  const auto cells = wording::resultCells(verdict, watchMinutes);
  ResultsWindow::Row row;
  for (std::size_t column = 0; column < row.size(); ++column) row[column] = fromGb18030(cells[column]);
  return row;
}

}  // namespace

void ResultsLists::open(int listId, const std::vector<tracking::VendorVerdict>& verdicts, int watchMinutes) {
  if (closed_ || open_.contains(listId)) return;
  std::vector<ResultsWindow::Row> rows;
  rows.reserve(verdicts.size());
  for (const tracking::VendorVerdict& verdict : verdicts) rows.push_back(rowOf(verdict, watchMinutes));
  auto window = std::make_unique<ResultsWindow>(scale_, rows, fromGb18030(wording::describeWatching(watchMinutes)),
                                                [this, listId] { closedByUser(listId); });
  open_.emplace(listId, OpenList{std::move(window), watchMinutes});
}

void ResultsLists::showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) {
  if (const auto list = open_.find(listId); list != open_.end())
    list->second.window->showRow(index, rowOf(verdict, list->second.watchMinutes));
}

void ResultsLists::showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) {
  if (const auto list = open_.find(listId); list != open_.end())
    list->second.window->showLine(fromGb18030(wording::describe(outcome)));
}

void ResultsLists::closeAll() {
  closed_ = true;
  open_.clear();
}

const ResultsWindow* ResultsLists::find(int listId) const {
  const auto list = open_.find(listId);
  return list == open_.end() ? nullptr : list->second.window.get();
}

void ResultsLists::closedByUser(int listId) {
  // From within the list window's own close: it goes first, then its
  // watch is told to end.
  if (open_.erase(listId) == 0) return;
  if (closedHandler_) closedHandler_(listId);
}

}  // namespace vusk::win32
