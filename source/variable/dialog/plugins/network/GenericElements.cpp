#include "variable/dialog/plugins/network/GenericElements.h"

#include "variable/dialog/plugins/network/ElementRows.h"

#include <QObject>

namespace qv::variable::dialog::plugins {

void GenericElements::createWidgets(QGridLayout* grid) {
  const int row = grid->rowCount();
  // The generic kind takes no minimum: its box starts at 1.
  sizeBox = NewSizeBox(1);
  grid->addWidget(NewLabelFor(QObject::tr("Buffer size (bytes):"), sizeBox), row, 0);
  grid->addWidget(sizeBox, row, 1);
}

void GenericElements::setTypeName(const QString&) {}

std::int32_t GenericElements::bufferSize() { return sizeBox->value(); }

std::int32_t GenericElements::elementSize() { return 1; }

std::int32_t GenericElements::pointsPerWaveform() { return 1; }

void GenericElements::setMinimumBufferSize(std::int32_t n) { SetSmallestSize(sizeBox, n); }

void GenericElements::setMinimumElementSize(std::int32_t) {}

void GenericElements::setMaximumElementSize(std::int32_t) {}

void GenericElements::setMinimumPoints(std::int32_t) {}

void GenericElements::setMaximumPoints(std::int32_t) {}

void GenericElements::setSizes(std::int32_t b, std::int32_t, std::int32_t) { sizeBox->setValue(b); }

}  // namespace qv::variable::dialog::plugins
