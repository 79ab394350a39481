#include "variable/dialog/plugins/network/NumericElements.h"

#include "variable/dialog/plugins/network/ElementRows.h"

#include <QObject>

namespace qv::variable::dialog::plugins {

namespace {

// Room kept beside "Number of elements" for a type name, in average
// characters: the host's names are shorter than this.
constexpr int kTypeNameRoom = 10;

QString CountLabelText(const QString& typeName) {
  return QObject::tr("Number of elements (type: %1):").arg(typeName);
}

}  // namespace

NumericElements::NumericElements(bool isArray, bool fixed, std::int32_t minimum)
    : isArray(isArray), fixed(fixed), minimum(minimum) {}

void NumericElements::createWidgets(QGridLayout* grid) {
  const int row = grid->rowCount();
  countLabel = new QLabel(QObject::tr("Number of elements:"));
  // The label is as wide from the start as it is once it names the type, so
  // that the page does not grow wider when the type name comes.
  const QFontMetrics metrics = countLabel->fontMetrics();
  countLabel->setMinimumWidth(metrics.horizontalAdvance(CountLabelText(QString())) +
                              kTypeNameRoom * metrics.averageCharWidth());
  grid->addWidget(countLabel, row, 0);
  countBox = NewSizeBox(minimum);
  if (fixed) {
    countBox->setEnabled(false);
    countBox->setValue(minimum);
  }
  countLabel->setBuddy(countBox);
  grid->addWidget(countBox, row, 1);
}

void NumericElements::setTypeName(const QString& typeName) {
  countLabel->setText(CountLabelText(typeName));
}

std::int32_t NumericElements::bufferSize() { return isArray ? 1 : countBox->value(); }

std::int32_t NumericElements::elementSize() { return isArray ? countBox->value() : 1; }

std::int32_t NumericElements::pointsPerWaveform() { return 1; }

void NumericElements::setMinimumBufferSize(std::int32_t n) {
  if (!isArray) SetSmallestSize(countBox, n);
}

void NumericElements::setMinimumElementSize(std::int32_t n) {
  if (isArray) SetSmallestSize(countBox, n);
}

void NumericElements::setMaximumElementSize(std::int32_t n) {
  if (isArray) SetLargestSize(countBox, n);
}

void NumericElements::setMinimumPoints(std::int32_t) {}

void NumericElements::setMaximumPoints(std::int32_t) {}

void NumericElements::setSizes(std::int32_t b, std::int32_t e, std::int32_t) {
  if (!fixed) countBox->setValue(isArray ? e : b);
}

}  // namespace qv::variable::dialog::plugins
