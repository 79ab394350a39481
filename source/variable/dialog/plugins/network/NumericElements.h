// One box, "Number of elements:". For a scalar it holds the buffer size; in an
// array pane it holds the element size and the pane adds the number of arrays.
#pragma once

#include "variable/dialog/plugins/network/BufferingElements.h"

class QLabel;
class QSpinBox;

namespace qv::variable::dialog::plugins {

class NumericElements : public BufferingElements {
 public:
  NumericElements(bool isArray, bool fixed, std::int32_t minimum);

  void createWidgets(QGridLayout* grid) override;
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
  QSpinBox* countBox = nullptr;
  bool isArray;
  QLabel* countLabel = nullptr;
  bool fixed;
  std::int32_t minimum;
};

}  // namespace qv::variable::dialog::plugins
