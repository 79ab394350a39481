#include "variable/dialog/plugins/network/StringElements.h"

#include "variable/dialog/plugins/network/ElementRows.h"

#include <QObject>

namespace qv::variable::dialog::plugins {

StringElements::StringElements(bool fixed, std::int32_t minimum)
    : fixed(fixed), minimum(minimum) {}

void StringElements::createWidgets(QGridLayout* grid) {
  const int row = grid->rowCount();
  countBox = NewSizeBox(minimum);
  grid->addWidget(NewLabelFor(QObject::tr("Number of strings:"), countBox), row, 0);
  grid->addWidget(countBox, row, 1);
  lengthBox = NewSizeBox(1);
  grid->addWidget(NewLabelFor(QObject::tr("Characters per string:"), lengthBox), row + 1, 0);
  grid->addWidget(lengthBox, row + 1, 1);
}

void StringElements::setTypeName(const QString&) {}

std::int32_t StringElements::bufferSize() { return countBox->value(); }

std::int32_t StringElements::elementSize() { return lengthBox->value(); }

std::int32_t StringElements::pointsPerWaveform() { return 1; }

void StringElements::setMinimumBufferSize(std::int32_t n) { SetSmallestSize(countBox, n); }

void StringElements::setMinimumElementSize(std::int32_t n) { SetSmallestSize(lengthBox, n); }

void StringElements::setMaximumElementSize(std::int32_t n) { SetLargestSize(lengthBox, n); }

void StringElements::setMinimumPoints(std::int32_t) {}

void StringElements::setMaximumPoints(std::int32_t) {}

void StringElements::setSizes(std::int32_t b, std::int32_t e, std::int32_t) {
  if (!fixed) countBox->setValue(b);
  lengthBox->setValue(e);
}

}  // namespace qv::variable::dialog::plugins
