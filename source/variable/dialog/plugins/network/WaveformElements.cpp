#include "variable/dialog/plugins/network/WaveformElements.h"

#include "variable/dialog/plugins/network/ElementRows.h"

#include <QObject>

namespace qv::variable::dialog::plugins {

WaveformElements::WaveformElements(bool isArray, bool fixed, std::int32_t minimum)
    : isArray(isArray), fixed(fixed), minimum(minimum) {}

void WaveformElements::createWidgets(QGridLayout* grid) {
  const int row = grid->rowCount();
  countBox = NewSizeBox(minimum);
  if (fixed) {
    countBox->setEnabled(false);
    countBox->setValue(minimum);
  }
  grid->addWidget(NewLabelFor(QObject::tr("Number of waveforms:"), countBox), row, 0);
  grid->addWidget(countBox, row, 1);
  pointsBox = NewSizeBox(1);
  grid->addWidget(NewLabelFor(QObject::tr("Points per waveform:"), pointsBox), row + 1, 0);
  grid->addWidget(pointsBox, row + 1, 1);
}

void WaveformElements::setTypeName(const QString&) {}

std::int32_t WaveformElements::bufferSize() { return isArray ? 1 : countBox->value(); }

std::int32_t WaveformElements::elementSize() { return isArray ? countBox->value() : 1; }

std::int32_t WaveformElements::pointsPerWaveform() { return pointsBox->value(); }

void WaveformElements::setMinimumBufferSize(std::int32_t n) {
  if (!isArray) SetSmallestSize(countBox, n);
}

void WaveformElements::setMinimumElementSize(std::int32_t n) {
  if (isArray) SetSmallestSize(countBox, n);
}

void WaveformElements::setMaximumElementSize(std::int32_t n) {
  if (isArray) SetLargestSize(countBox, n);
}

void WaveformElements::setMinimumPoints(std::int32_t n) { SetSmallestSize(pointsBox, n); }

void WaveformElements::setMaximumPoints(std::int32_t n) { SetLargestSize(pointsBox, n); }

void WaveformElements::setSizes(std::int32_t b, std::int32_t e, std::int32_t p) {
  if (!fixed) countBox->setValue(isArray ? e : b);
  pointsBox->setValue(p);
}

}  // namespace qv::variable::dialog::plugins
