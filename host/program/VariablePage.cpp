#include "host/program/VariablePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QString>
#include <QVBoxLayout>

#include "host/program/DataTypes.h"

namespace qv::host {

VariablePage::VariablePage(QWidget* parent)
    : QWidget(parent),
      typeBox_(new QComboBox),
      arrayBox_(new QCheckBox(QCoreApplication::translate("VariablePage", "Array"))) {
  for (std::int32_t code = kFirstDataType; code <= kLastDataType; ++code)
    typeBox_->addItem(QString::fromStdString(DataTypeName(code)), code);
  auto* form = new QFormLayout;
  auto* typeLabel = new QLabel(QCoreApplication::translate("VariablePage", "Data type:"));
  typeLabel->setBuddy(typeBox_);
  form->addRow(typeLabel, typeBox_);
  form->addRow(QString(), arrayBox_);
  auto* layout = new QVBoxLayout;
  layout->addLayout(form);
  layout->addStretch(1);
  setLayout(layout);
  connect(typeBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { report(); });
  connect(arrayBox_, &QCheckBox::toggled, this, [this](bool) { report(); });
}

void VariablePage::setType(std::int32_t code, bool isArray) {
  const QSignalBlocker blockType(typeBox_);
  const QSignalBlocker blockArray(arrayBox_);
  int index = typeBox_->findData(code);
  if (index < 0) {
    typeBox_->addItem(QCoreApplication::translate("VariablePage", "Unknown type %1").arg(code),
                      code);
    index = typeBox_->count() - 1;
  }
  typeBox_->setCurrentIndex(index);
  arrayBox_->setChecked(isArray);
}

std::int32_t VariablePage::typeCode() const { return typeBox_->currentData().toInt(); }

bool VariablePage::isArray() const { return arrayBox_->isChecked(); }

void VariablePage::report() { emit typeChanged(typeCode(), isArray()); }

}  // namespace qv::host
