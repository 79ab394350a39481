#include "variable/dialog/plugins/network/BufferingPane.h"

#include <QGridLayout>
#include <QHBoxLayout>

namespace qv::variable::dialog::plugins {

// Keeps the grid at its natural size in the top left corner; extra width goes
// to the stretch on its right.
BufferingPane::BufferingPane(QWidget* parent) : QWidget(parent) {
  grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  auto* box = new QHBoxLayout;
  box->addLayout(grid, 0);
  box->setAlignment(grid, Qt::AlignTop);
  box->addStretch(1);
  setLayout(box);
}

BufferingPane::~BufferingPane() = default;

}  // namespace qv::variable::dialog::plugins
