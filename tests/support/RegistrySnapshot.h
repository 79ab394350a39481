// Linux tests and fuzz targets: what a registry document of the Linux layer
// holds (platform/linux/registry), as plain maps that two documents, or a
// document and a model of what was written, compare by: every key that can
// be reached, by its folded path, with its values by folded name.
#pragma once

#if !defined(_WIN32)

#include "platform/linux/registry/format.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qv_test {

struct RegistrySnapshot {
  using Bytes = qv_platform_internal::registry::Bytes;
  using Values = std::map<std::string, std::pair<DWORD, Bytes>>;
  std::map<std::string, Values> keys;  // folded path from the hive -> values

  bool operator==(const RegistrySnapshot& other) const { return keys == other.keys; }
  bool operator!=(const RegistrySnapshot& other) const { return !(*this == other); }

  static std::string Fold(const std::string& name) {
    std::string fold;
    qv_platform_internal::registry::AppendFold(name, fold);
    return fold;
  }

  // The folded path of a key (names from the hive, as written or given).
  static std::string PathOf(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) path += (path.empty() ? "" : "\\") + Fold(name);
    return path;
  }

  static RegistrySnapshot Of(const qv_platform_internal::registry::Document& doc) {
    namespace r = qv_platform_internal::registry;
    const r::Tree& tree = *doc.tree;
    RegistrySnapshot snapshot;
    std::vector<std::string> paths(tree.keyCount());
    std::vector<bool> live(tree.keyCount());
    for (r::Id id = 0; id < tree.keyCount(); ++id) {  // parents come before children
      const r::KeyNode& key = tree.key(id);
      live[id] = !key.dead && (key.parent == r::kNone || live[key.parent]);
      if (!live[id]) continue;
      const std::string name = Fold(std::string(tree.keyName(id)));
      paths[id] = key.parent == r::kNone ? name : paths[key.parent] + "\\" + name;
      snapshot.keys[paths[id]];
    }
    for (r::Id id = 0; id < tree.valueCount(); ++id) {
      const r::ValueNode& value = tree.value(id);
      if (!value.present || !live[value.key]) continue;
      snapshot.keys[paths[value.key]][Fold(std::string(tree.valueName(id)))] = {value.type,
                                                                              tree.data(id)};
    }
    return snapshot;
  }

  static RegistrySnapshot Of(const std::string& bytes) {
    std::vector<qv_platform_internal::registry::LineReport> reports;
    return Of(*qv_platform_internal::registry::Parse(bytes, reports));
  }

  // A readable account of where two snapshots differ, for a failure message.
  static std::string Difference(const RegistrySnapshot& a, const RegistrySnapshot& b) {
    for (const auto& [path, values] : a.keys) {
      const auto other = b.keys.find(path);
      if (other == b.keys.end()) return "key " + path + " only in the first";
      for (const auto& [name, value] : values) {
        const auto found = other->second.find(name);
        if (found == other->second.end()) return "value " + path + ":" + name + " only in the first";
        if (found->second != value) return "value " + path + ":" + name + " differs";
      }
      if (values.size() != other->second.size()) return "key " + path + " has other values";
    }
    for (const auto& entry : b.keys)
      if (!a.keys.count(entry.first)) return "key " + entry.first + " only in the second";
    return "";
  }
};

}  // namespace qv_test

#endif
