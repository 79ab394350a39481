#include "variable/dialog/GetInterface.h"

#include "variable/dialog/plugins/network/NetworkPage.h"

namespace {

constexpr WCHAR kPageInterface[] = QV_W("qv.variable.dialog.Page");

bool IsPageInterface(const WCHAR* name) {
  if (!name) return false;
  const WCHAR* expected = kPageInterface;
  for (; *name && *name == *expected; ++name, ++expected) {
  }
  return *name == 0 && *expected == 0;
}

}  // namespace

extern "C" QV_EXPORT void* GetInterface(const WCHAR* interfaceName) {
  if (!IsPageInterface(interfaceName)) return nullptr;
  qv::variable::dialog::QtPage* page = new qv::variable::dialog::plugins::NetworkPage;
  return page;
}
