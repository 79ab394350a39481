// Helpers shared by the element kinds and the array pane for making their rows.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QObject>
#include <QSpinBox>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qv::variable::dialog::plugins {

constexpr std::int32_t kLargestSize = std::numeric_limits<std::int32_t>::max();
// The page writes only sizes above 0, so no box offers a smaller one: a value
// the user could choose but that is never saved would be lost without a word.
constexpr std::int32_t kSmallestSize = 1;

// Tells the user the box's range, in its tooltip.
inline void ShowRange(QSpinBox* box) {
  box->setToolTip(QObject::tr("A whole number from %1 to %2")
                      .arg(QString::number(box->minimum()), QString::number(box->maximum())));
}

// The limits of a size box, never below kSmallestSize.
inline void SetSmallestSize(QSpinBox* box, std::int32_t minimum) {
  box->setMinimum(std::max(minimum, kSmallestSize));
  ShowRange(box);
}

inline void SetLargestSize(QSpinBox* box, std::int32_t maximum) {
  box->setMaximum(std::max(maximum, kSmallestSize));
  ShowRange(box);
}

// A spin box without parent, limited to [minimum, 2147483647].
inline QSpinBox* NewSizeBox(std::int32_t minimum) {
  auto* box = new QSpinBox;
  box->setMaximum(kLargestSize);
  SetSmallestSize(box, minimum);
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
