#include "variable/dialog/plugins/network/ArrayBufferingPane.h"

#include <QCoreApplication>

#include "variable/dialog/plugins/network/ElementRows.h"

namespace qv::variable::dialog::plugins {

ArrayBufferingPane::ArrayBufferingPane(BufferingElements* elements, bool fixed,
                                       std::int32_t minimum, QWidget* parent)
    : BufferingPane(parent), elements(elements) {
  try {
    buildRows(fixed, minimum);
  } catch (...) {
    // The pane owns the kind from the start, also when it cannot be completed.
    delete elements;
    throw;
  }
}

void ArrayBufferingPane::buildRows(bool fixed, std::int32_t minimum) {
  // The element kinds are not QObjects: they, like the page, translate their
  // labels in the context "QObject". This label is the pane's own, so the pane
  // translates it as its class's tr does, in the context
  // "qv::variable::dialog::plugins::BufferingPane" (the array pane has no
  // meta-object of its own); a translation file holds it there. The context
  // is spelled out so that lupdate, which does not read nested namespace
  // names, files it there too.
  //: The box above the element rows of an array pane. Listed under the pane's
  //: own context, not QObject's like the element rows, because the pane shows it.
  auto* label = new QLabel(QCoreApplication::translate(
      "qv::variable::dialog::plugins::BufferingPane", "Number of arrays:"));
  grid->addWidget(label, 0, 0);
  arrayCountBox = NewSizeBox(minimum);
  label->setBuddy(arrayCountBox);
  grid->addWidget(arrayCountBox, 0, 1, Qt::AlignTop);
  elements->createWidgets(grid);
  grid->setColumnStretch(1, 1);
  if (fixed) {
    arrayCountBox->setValue(minimum);
    arrayCountBox->setEnabled(false);
  }
}

// The kind's widgets belong to the pane and are destroyed after it.
ArrayBufferingPane::~ArrayBufferingPane() { delete elements; }

void ArrayBufferingPane::setTypeName(const QString& typeName) { elements->setTypeName(typeName); }

std::int32_t ArrayBufferingPane::bufferSize() { return arrayCountBox->value(); }

std::int32_t ArrayBufferingPane::elementSize() { return elements->elementSize(); }

std::int32_t ArrayBufferingPane::pointsPerWaveform() { return elements->pointsPerWaveform(); }

void ArrayBufferingPane::setMinimumBufferSize(std::int32_t n) { SetSmallestSize(arrayCountBox, n); }

void ArrayBufferingPane::setMinimumElementSize(std::int32_t n) {
  elements->setMinimumElementSize(n);
}

void ArrayBufferingPane::setMaximumElementSize(std::int32_t n) {
  elements->setMaximumElementSize(n);
}

void ArrayBufferingPane::setMinimumPoints(std::int32_t n) { elements->setMinimumPoints(n); }

void ArrayBufferingPane::setMaximumPoints(std::int32_t n) { elements->setMaximumPoints(n); }

void ArrayBufferingPane::setSizes(std::int32_t b, std::int32_t e, std::int32_t p) {
  arrayCountBox->setValue(b);
  elements->setSizes(b, e, p);
}

}  // namespace qv::variable::dialog::plugins
