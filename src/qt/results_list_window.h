#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

class QLabel;
class QTableWidget;

namespace vusk::shell {

// One sent submission's results list, built from the core's description of
// it (window/results_list.h): a window of its own with a read-only table,
// one row per vendor (its caption, its mailbox, its verdict), and below it
// the line that says whether the mailbox is still watched.
//
// It has no owner window: the main window stays usable and is never kept
// under it. Closing it (close box, Esc, Alt+F4) deletes it and says so
// with closed(). It only draws what it is given; the bridge words it.
class ResultsListWindow : public QWidget {
  Q_OBJECT

 public:
  using Cells = std::array<QString, 3>;

  ResultsListWindow(int listId, const std::vector<Cells>& rows, const QString& watchLine);

  int listId() const { return listId_; }

  // Row `index` (in the order given when opened) now shows `cells`; an
  // index beyond the rows is ignored.
  void showRow(std::size_t index, const Cells& cells);
  void showWatchLine(const QString& line);

  QTableWidget& table() const { return *table_; }
  QLabel& watchLine() const { return *watchLine_; }

 signals:
  // The user closed the list; it is deleted once this has been delivered.
  void closed(int listId);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Sizes the window so that its outer size, with the frame the platform
  // reports, is the described opening size. Done again only when the
  // frame changes (a window manager reports it once the window is mapped),
  // so a size the user chose stays.
  void fitToFrame();

  const int listId_;
  QTableWidget* table_ = nullptr;  // a child of the window
  QLabel* watchLine_ = nullptr;    // a child of the window
  std::optional<QMargins> fittedFrame_;
};

}  // namespace vusk::shell
