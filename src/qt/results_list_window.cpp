#include "qt/results_list_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <string>

#include "qt/text_codec.h"
#include "window/results_list.h"

namespace vusk::shell {

namespace {

QString text(std::string_view gbk) { return fromGb18030(std::string(gbk)); }

// A cell that shows its text and nothing else: no editing, no check box.
std::unique_ptr<QTableWidgetItem> makeCell(const QString& shown) {
  auto cell = std::make_unique<QTableWidgetItem>(shown);
  cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  // A verdict with the server's words is often wider than its column. A
  // tooltip that looks like markup is drawn as markup, so the text goes
  // into it escaped.
  cell->setToolTip(Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal));
  return cell;
}

}  // namespace

ResultsListWindow::ResultsListWindow(int listId, const std::vector<Cells>& rows, const QString& watchLine)
    : QWidget(nullptr, Qt::Window), listId_(listId) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(text(window::resultsTitle()));

  const auto& columns = window::resultsColumns();
  table_ = new QTableWidget(static_cast<int>(rows.size()), window::kResultsColumnCount, this);
  QStringList captions;
  for (const window::ResultsColumn& column : columns) captions << text(column.caption);
  table_->setHorizontalHeaderLabels(captions);
  for (int at = 0; at + 1 < window::kResultsColumnCount; ++at) table_->setColumnWidth(at, columns[at].width);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSectionsClickable(false);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideRight);
  table_->setTabKeyNavigation(false);
  for (std::size_t row = 0; row < rows.size(); ++row) showRow(row, rows[row]);

  watchLine_ = new QLabel(this);
  // The line may carry a mail server's words: never markup.
  watchLine_->setTextFormat(Qt::PlainText);
  watchLine_->setWordWrap(true);
  showWatchLine(watchLine);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addWidget(watchLine_);

  // Esc closes the list from the table as from anywhere in it.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  fitToFrame();
}

void ResultsListWindow::showRow(std::size_t index, const Cells& cells) {
  if (index >= static_cast<std::size_t>(table_->rowCount())) return;
  for (int column = 0; column < window::kResultsColumnCount; ++column)
    table_->setItem(static_cast<int>(index), column, makeCell(cells[static_cast<std::size_t>(column)]).release());
}

void ResultsListWindow::showWatchLine(const QString& line) { watchLine_->setText(line); }

void ResultsListWindow::fitToFrame() {
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (fittedFrame_ == frame) return;
  fittedFrame_ = frame;
  const window::Size outer = window::kResultsOuterSize;
  resize(outer.width - frame.left() - frame.right(), outer.height - frame.top() - frame.bottom());
}

bool ResultsListWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A window manager reports its frame only once the window is mapped and
  // reparented, which shows as a move.
  if (event->type() == QEvent::Show || event->type() == QEvent::Move) fitToFrame();
  return handled;
}

void ResultsListWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closed(listId_);
}

}  // namespace vusk::shell
