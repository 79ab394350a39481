// The abstract base of the Network page's buffering panes: a widget whose grid
// holds the labelled spin boxes of one element kind, answering the ten buffer
// operations for whichever data-type family it shows.
#pragma once

#include <QWidget>

#include <cstdint>

class QGridLayout;

namespace qv::variable::dialog::plugins {

class BufferingPane : public QWidget {
  Q_OBJECT

 public:
  explicit BufferingPane(QWidget* parent = nullptr);
  ~BufferingPane() override;

  // Each operation means what the element kind's operation of the same name
  // means (BufferingElements).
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

 protected:
  // The layout into which the pane and its element kind put their widgets.
  QGridLayout* grid;
};

}  // namespace qv::variable::dialog::plugins
