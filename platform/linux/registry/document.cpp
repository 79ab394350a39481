// A registry file as entries, and the tree of keys that its entries make
// (document.h).
#include "platform/linux/registry/document.h"

namespace qv_platform_internal::registry {

const char* const kHiveNames[5] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                   "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

const char* CanonicalHive(const std::string& name) {
  static const char* const kShort[][2] = {{"HKCR", "HKEY_CLASSES_ROOT"},
                                          {"HKCU", "HKEY_CURRENT_USER"},
                                          {"HKLM", "HKEY_LOCAL_MACHINE"},
                                          {"HKU", "HKEY_USERS"},
                                          {"HKCC", "HKEY_CURRENT_CONFIG"}};
  for (const char* hive : kHiveNames)
    if (EqualsAsciiNoCase(name, hive)) return hive;
  for (const auto& pair : kShort)
    if (EqualsAsciiNoCase(name, pair[0])) return pair[1];
  return nullptr;
}

void BuildTree(Document& doc) {
  doc.root = Key{};
  for (const char* hive : kHiveNames) doc.root.children.push_back(Key{MakeName(hive), {}, {}, -1});
  Key* current = nullptr;
  long currentSection = -1;
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    Entry& e = doc.entries[i];
    switch (e.kind) {
      case Kind::Section:
        current = &Ensure(doc.root, e.path);
        current->section = static_cast<long>(i);
        currentSection = static_cast<long>(i);
        break;
      case Kind::DeleteSection:
        Remove(doc.root, e.path);
        current = nullptr;
        currentSection = -1;
        break;
      case Kind::BadSection:
        current = nullptr;
        currentSection = -1;
        break;
      case Kind::Value:
        e.owner = currentSection;
        if (current) {
          if (Value* v = FindValue(*current, e.name)) {
            v->type = e.type;
            v->data = e.data;
            v->entry = i;
          } else {
            current->values.push_back(Value{e.name, e.type, e.data, i});
          }
        }
        break;
      case Kind::DeleteValue:
        e.owner = currentSection;
        if (current) RemoveValue(*current, e.name);
        break;
      default:
        break;
    }
  }
}

Entry BlankEntry() {
  Entry blank;
  blank.lines.push_back("");
  return blank;
}

Document EmptyDocument() {
  Document doc;
  Entry header;
  header.kind = Kind::Header;
  header.lines.push_back(kVersion5Header);
  doc.entries.push_back(header);
  doc.entries.push_back(BlankEntry());
  BuildTree(doc);
  return doc;
}

}  // namespace qv_platform_internal::registry
