// The reference host's own "Variable" page: the variable's data type and
// whether it is an array. A change by the user is reported with typeChanged.
#pragma once

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;

namespace qv::host {

class VariablePage : public QWidget {
  Q_OBJECT

 public:
  explicit VariablePage(QWidget* parent = nullptr);

  // Shows the type without reporting it; a code outside 0 to 14 gets an entry
  // of its own.
  void setType(std::int32_t code, bool isArray);
  std::int32_t typeCode() const;
  bool isArray() const;

 signals:
  void typeChanged(int code, bool isArray);

 private:
  void report();

  QComboBox* typeBox_;
  QCheckBox* arrayBox_;
};

}  // namespace qv::host
