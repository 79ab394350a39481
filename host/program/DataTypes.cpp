#include "host/program/DataTypes.h"

namespace qv::host {

namespace {

const char* const kNames[] = {"Int8",   "UInt8",  "Int16",    "Int32",  "Int64",
                              "UInt16", "UInt32", "UInt64",   "Single", "Double",
                              "Extended", "String", "Waveform", "Boolean", "Variant"};

}  // namespace

std::string DataTypeName(std::int32_t code) {
  if (code < kFirstDataType || code > kLastDataType) return "Unknown type " + std::to_string(code);
  return kNames[code];
}

}  // namespace qv::host
