#pragma once

// The results lists a test finds on screen, and what their rows show.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "qt/results_list_window.h"

namespace vusk::shell::testing {

// The results lists on screen, in the order the core numbered them.
inline std::vector<ResultsListWindow*> shownResultsLists() {
  std::vector<ResultsListWindow*> lists;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* list = qobject_cast<ResultsListWindow*>(widget); list && list->isVisible()) lists.push_back(list);
  std::sort(lists.begin(), lists.end(),
            [](const ResultsListWindow* a, const ResultsListWindow* b) { return a->listId() < b->listId(); });
  return lists;
}

// Row `row`'s cells, left to right.
inline QStringList cellsOf(const ResultsListWindow& list, int row) {
  QStringList cells;
  for (int column = 0; column < list.table().columnCount(); ++column) {
    const QTableWidgetItem* cell = list.table().item(row, column);
    cells << (cell ? cell->text() : QStringLiteral("(no cell)"));
  }
  return cells;
}

}  // namespace vusk::shell::testing
