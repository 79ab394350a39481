#include "variable/dialog/plugins/network/_EventProxy.h"

#include "variable/dialog/plugins/network/NetworkPage.h"

namespace qv::variable::dialog::plugins {

_EventProxy::_EventProxy(NetworkPage* page) : QObject(nullptr), page(page) {}

void _EventProxy::bufferingToggled(bool on) { page->bufferingToggled(on); }

}  // namespace qv::variable::dialog::plugins
