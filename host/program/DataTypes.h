// The data types the reference host offers for a variable, by code.
#pragma once

#include <cstdint>
#include <string>

namespace qv::host {

constexpr std::int32_t kFirstDataType = 0;
constexpr std::int32_t kLastDataType = 14;

// The name the host shows for a code, e.g. "Int32" for 3; for a code outside
// 0 to 14, "Unknown type <code>".
std::string DataTypeName(std::int32_t code);

}  // namespace qv::host
