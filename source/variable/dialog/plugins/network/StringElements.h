// "Number of strings:" (the buffer size) and "Characters per string:" (the
// element size).
#pragma once

#include "variable/dialog/plugins/network/BufferingElements.h"

class QSpinBox;

namespace qv::variable::dialog::plugins {

class StringElements : public BufferingElements {
 public:
  StringElements(bool fixed, std::int32_t minimum);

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
  QSpinBox* lengthBox = nullptr;
  bool fixed;
  std::int32_t minimum;
};

}  // namespace qv::variable::dialog::plugins
