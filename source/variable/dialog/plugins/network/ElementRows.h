// Helpers shared by the element kinds and the array pane for making their rows.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include <cstdint>
#include <limits>

namespace qv::variable::dialog::plugins {

constexpr std::int32_t kLargestSize = std::numeric_limits<std::int32_t>::max();

// A spin box without parent, limited to [minimum, 2147483647].
inline QSpinBox* NewSizeBox(std::int32_t minimum) {
  auto* box = new QSpinBox;
  box->setMinimum(minimum);
  box->setMaximum(kLargestSize);
  return box;
}

// A label without parent naming box, so that assistive technology reads the
// label as the box's name.
inline QLabel* NewLabelFor(const QString& text, QSpinBox* box) {
  auto* label = new QLabel(text);
  label->setBuddy(box);
  return label;
}

}  // namespace qv::variable::dialog::plugins
