// Receives the "Use Buffering" group box's toggled signal on behalf of the
// Network page, which is not a QObject, and hands it to the page.
#pragma once

#include <QObject>

namespace qv::variable::dialog::plugins {

class NetworkPage;

class _EventProxy : public QObject {
  Q_OBJECT

 public:
  explicit _EventProxy(NetworkPage* page);

 protected Q_SLOTS:
  void bufferingToggled(bool on);

 private:
  NetworkPage* page;
};

}  // namespace qv::variable::dialog::plugins
