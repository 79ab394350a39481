// A buffering pane that shows one element kind, held by value, and adds
// nothing to it.
#pragma once

#include "variable/dialog/plugins/network/BufferingPane.h"
#include "variable/dialog/plugins/network/GenericElements.h"
#include "variable/dialog/plugins/network/NumericElements.h"
#include "variable/dialog/plugins/network/StringElements.h"
#include "variable/dialog/plugins/network/WaveformElements.h"

#include <QGridLayout>

#include <type_traits>

namespace qv::variable::dialog::plugins {

template <class E>
class BufferingPaneImpl : public BufferingPane {
 public:
  // For the numeric, string and waveform kinds (never as an array).
  BufferingPaneImpl(bool fixed, std::int32_t minimum, QWidget* parent = nullptr)
      : BufferingPane(parent), elements(makeElements(fixed, minimum)) {
    fillGrid();
  }
  // For the generic kind, which takes no values.
  explicit BufferingPaneImpl(QWidget* parent = nullptr) : BufferingPane(parent) {
    static_assert(std::is_default_constructible_v<E>, "this kind needs fixed and minimum");
    fillGrid();
  }

  void setTypeName(const QString& typeName) override { elements.setTypeName(typeName); }
  std::int32_t bufferSize() override { return elements.bufferSize(); }
  std::int32_t elementSize() override { return elements.elementSize(); }
  std::int32_t pointsPerWaveform() override { return elements.pointsPerWaveform(); }
  void setMinimumBufferSize(std::int32_t n) override { elements.setMinimumBufferSize(n); }
  void setMinimumElementSize(std::int32_t n) override { elements.setMinimumElementSize(n); }
  void setMaximumElementSize(std::int32_t n) override { elements.setMaximumElementSize(n); }
  void setMinimumPoints(std::int32_t n) override { elements.setMinimumPoints(n); }
  void setMaximumPoints(std::int32_t n) override { elements.setMaximumPoints(n); }
  void setSizes(std::int32_t b, std::int32_t e, std::int32_t p) override {
    elements.setSizes(b, e, p);
  }

 private:
  static E makeElements(bool fixed, std::int32_t minimum) {
    if constexpr (std::is_constructible_v<E, bool, bool, std::int32_t>) {
      return E(false, fixed, minimum);
    } else {
      return E(fixed, minimum);
    }
  }

  void fillGrid() {
    grid->setContentsMargins(0, 0, 0, 0);
    elements.createWidgets(grid);
    grid->setColumnStretch(1, 1);
  }

  E elements;
};

}  // namespace qv::variable::dialog::plugins
