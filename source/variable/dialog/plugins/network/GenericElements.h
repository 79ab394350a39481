// One box, "Buffer size (bytes):", for data sized in bytes.
#pragma once

#include "variable/dialog/plugins/network/BufferingElements.h"

class QSpinBox;

namespace qv::variable::dialog::plugins {

class GenericElements : public BufferingElements {
 public:
  GenericElements() = default;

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
  QSpinBox* sizeBox = nullptr;
};

}  // namespace qv::variable::dialog::plugins
