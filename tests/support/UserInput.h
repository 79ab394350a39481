// Simulated user input on the Network page's widgets.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>

namespace qv::page_test {

// Where the group box draws its check box, as its style lays it out.
inline QRect GroupBoxCheckBoxRect(QGroupBox* group) {
  QStyleOptionGroupBox option;
  option.initFrom(group);
  option.text = group->title();
  option.lineWidth = 1;
  option.midLineWidth = 0;
  option.textAlignment = Qt::Alignment(group->alignment());
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxCheckBox;
  if (!group->title().isEmpty()) option.subControls |= QStyle::SC_GroupBoxLabel;
  option.features = QStyleOptionFrame::None;
  option.state |= group->isChecked() ? QStyle::State_On : QStyle::State_Off;
  return group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                        QStyle::SC_GroupBoxCheckBox, group);
}

enum class Toggle { MouseOnCheckBox, SpaceKey };

inline const char* ToggleName(Toggle toggle) {
  return toggle == Toggle::MouseOnCheckBox ? "mouse" : "space key";
}

// Toggles the group box as a user does.
inline void UserToggles(QGroupBox* group, Toggle how) {
  switch (how) {
    case Toggle::MouseOnCheckBox:
      QTest::mouseClick(group, Qt::LeftButton, Qt::NoModifier,
                        GroupBoxCheckBoxRect(group).center());
      break;
    case Toggle::SpaceKey:
      group->setFocus();
      QTest::keyClick(group, Qt::Key_Space);
      break;
  }
}

// Clicks where the check box reacts: its indicator and label, which need not
// fill the widget.
inline void UserClicks(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  option.text = box->text();
  const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, area.center());
}

}  // namespace qv::page_test
