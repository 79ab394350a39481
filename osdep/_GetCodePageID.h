// Code-page names to Windows code-page numbers.
#pragma once

#include <cstdint>

namespace qv::brel::osdep {

// "" is 0 (the system ANSI code page), "US-ASCII" 20127, "cp932" 932; the
// comparison is exact and case-sensitive. Any other name, and a null one,
// throws InvalidLocale.
std::uint32_t _GetCodePageID(const char* name);

}  // namespace qv::brel::osdep
