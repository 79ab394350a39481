#include "osdep/_GetCodePageID.h"

#include "osdep/Exception.h"

#include <cstring>

namespace qv::brel::osdep {

namespace {
const char kSourceFile[] = "osdep\\_GetCodePageID";
}

// A null name names no code page.
std::uint32_t _GetCodePageID(const char* name) {
  if (!name) QV_THROW(exception::InvalidLocale());
  if (name[0] == '\0') return 0;
  if (std::strcmp(name, "US-ASCII") == 0) return 20127;
  if (std::strcmp(name, "cp932") == 0) return 932;
  QV_THROW(exception::InvalidLocale());
}

}  // namespace qv::brel::osdep
