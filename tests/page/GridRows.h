// Reads back what an element kind or pane put into a grid layout: its rows of
// label and spin box, top to bottom.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QSpinBox>
#include <QString>

#include <string>
#include <vector>

namespace qv::page_test {

struct GridRow {
  int row = -1;
  QLabel* label = nullptr;
  QSpinBox* box = nullptr;
  Qt::Alignment boxAlignment;
};

inline std::string Text(const QString& text) { return text.toStdString(); }

// Every row of the grid that holds a widget, in row order.
inline std::vector<GridRow> RowsOf(QGridLayout* grid) {
  std::vector<GridRow> rows;
  for (int r = 0; r < grid->rowCount(); ++r) {
    GridRow row;
    row.row = r;
    if (QLayoutItem* item = grid->itemAtPosition(r, 0))
      row.label = qobject_cast<QLabel*>(item->widget());
    if (QLayoutItem* item = grid->itemAtPosition(r, 1)) {
      row.box = qobject_cast<QSpinBox*>(item->widget());
      row.boxAlignment = item->alignment();
    }
    if (row.label || row.box) rows.push_back(row);
  }
  return rows;
}

inline std::vector<std::string> LabelsOf(const std::vector<GridRow>& rows) {
  std::vector<std::string> labels;
  for (const GridRow& row : rows) labels.push_back(row.label ? Text(row.label->text()) : "<none>");
  return labels;
}

inline std::vector<int> ValuesOf(const std::vector<GridRow>& rows) {
  std::vector<int> values;
  for (const GridRow& row : rows) values.push_back(row.box ? row.box->value() : -999);
  return values;
}

// "minimum..maximum" of each row's box.
inline std::vector<std::string> LimitsOf(const std::vector<GridRow>& rows) {
  std::vector<std::string> limits;
  for (const GridRow& row : rows) {
    limits.push_back(row.box ? std::to_string(row.box->minimum()) + ".." +
                                   std::to_string(row.box->maximum())
                             : "<none>");
  }
  return limits;
}

}  // namespace qv::page_test
