// The pane for arrays: a "Number of arrays:" box of its own (the buffer size)
// above the rows of an element kind made for arrays, which sizes each array.
#pragma once

#include "variable/dialog/plugins/network/BufferingElements.h"
#include "variable/dialog/plugins/network/BufferingPane.h"

class QSpinBox;

namespace qv::variable::dialog::plugins {

class ArrayBufferingPane : public BufferingPane {
 public:
  // Takes ownership of elements, which the caller made with isArray set.
  ArrayBufferingPane(BufferingElements* elements, bool fixed, std::int32_t minimum,
                     QWidget* parent = nullptr);
  ~ArrayBufferingPane() override;

  void setTypeName(const QString& typeName) override;
  std::int32_t bufferSize() override;
  std::int32_t elementSize() override;
  std::int32_t pointsPerWaveform() override;
  void setMinimumBufferSize(std::int32_t minimum) override;
  void setMinimumElementSize(std::int32_t minimum) override;
  void setMaximumElementSize(std::int32_t maximum) override;
  void setMinimumPoints(std::int32_t minimum) override;
  void setMaximumPoints(std::int32_t maximum) override;
  void setSizes(std::int32_t bufferSize, std::int32_t elementSize, std::int32_t points) override;

 private:
  void buildRows(bool fixed, std::int32_t minimum);

  QSpinBox* arrayCountBox = nullptr;
  BufferingElements* elements;
};

}  // namespace qv::variable::dialog::plugins
