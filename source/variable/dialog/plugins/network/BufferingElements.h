// The interface of an element kind: the labelled spin boxes that a buffering
// pane shows for one data-type family, and the mapping between those boxes and
// the three stored quantities (buffer size, element size, points per waveform).
#pragma once

#include <cstdint>

class QGridLayout;
class QString;

namespace qv::variable::dialog::plugins {

struct BufferingElements {
  // Creates the kind's labels and spin boxes in rows below what the grid holds.
  virtual void createWidgets(QGridLayout* grid) = 0;
  virtual void setTypeName(const QString& typeName) = 0;
  virtual std::int32_t bufferSize() = 0;
  virtual std::int32_t elementSize() = 0;
  virtual std::int32_t pointsPerWaveform() = 0;
  virtual void setMinimumBufferSize(std::int32_t minimum) = 0;
  virtual void setMinimumElementSize(std::int32_t minimum) = 0;
  virtual void setMaximumElementSize(std::int32_t maximum) = 0;
  virtual void setMinimumPoints(std::int32_t minimum) = 0;
  virtual void setMaximumPoints(std::int32_t maximum) = 0;
  virtual void setSizes(std::int32_t bufferSize, std::int32_t elementSize,
                        std::int32_t points) = 0;
  // An array pane deletes its kind through this interface. The kinds own
  // nothing, so this releases nothing.
  virtual ~BufferingElements() = default;
};

}  // namespace qv::variable::dialog::plugins
