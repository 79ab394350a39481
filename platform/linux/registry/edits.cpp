// Changes to a registry document (edits.h), made to the lines concerned.
#include "platform/linux/registry/edits.h"

#include "platform/linux/registry/format.h"

namespace qv_platform_internal::registry {

namespace {

Entry ValueEntry(const Name& name, DWORD type, const Bytes& data, bool version4) {
  Entry e;
  e.kind = Kind::Value;
  e.lines = ValueLines(name, type, data, version4);
  e.name = name;
  e.type = type;
  e.data = data;
  return e;
}

Entry SectionEntry(const Path& path) {
  Entry e;
  e.kind = Kind::Section;
  e.lines.push_back("[" + PathText(path) + "]");
  e.path = path;
  return e;
}

// The path of a key as the tree names it (stored letter case), for the
// components that exist, and as given for the rest.
Path StoredPath(Document& doc, const Path& path) {
  Path out;
  Key* key = &doc.root;
  for (const Name& component : path) {
    key = key ? FindChild(*key, component) : nullptr;
    out.push_back(key ? key->name : component);
  }
  return out;
}

// A new section for the key at the end of the file, after a blank line.
void AppendSection(Document& doc, const Path& path) {
  if (doc.entries.empty() || doc.entries.back().kind != Kind::Blank)
    doc.entries.push_back(BlankEntry());
  doc.entries.push_back(SectionEntry(StoredPath(doc, path)));
}

// Where a new line of the section that starts at `section` goes: after its
// last line that is not blank.
std::size_t SectionEnd(const Document& doc, std::size_t section) {
  std::size_t end = section + 1;
  while (end < doc.entries.size()) {
    const Kind kind = doc.entries[end].kind;
    if (kind == Kind::Section || kind == Kind::DeleteSection || kind == Kind::BadSection) break;
    ++end;
  }
  while (end > section + 1 && doc.entries[end - 1].kind == Kind::Blank) --end;
  return end;
}

// Whether entry e is a line of value `name` in a section of key `path`.
bool IsLineOf(const Document& doc, const Entry& e, const Path& path, const Name& name) {
  if (e.kind != Kind::Value && e.kind != Kind::DeleteValue) return false;
  if (e.owner < 0 || !SameName(e.name, name)) return false;
  return SamePath(doc.entries[static_cast<std::size_t>(e.owner)].path, path);
}

}  // namespace

void AddKey(Document& doc, const Path& path) {
  AppendSection(doc, path);
  BuildTree(doc);
}

void SetValue(Document& doc, const Path& path, const Name& name, DWORD type, const Bytes& data) {
  Key* key = Find(doc.root, path);
  if (Value* value = FindValue(*key, name)) {
    // The line that gives the value now is replaced.
    Entry& e = doc.entries[value->entry];
    const long owner = e.owner;
    e = ValueEntry(value->name, type, data, doc.version4);
    e.owner = owner;
  } else if (key->section >= 0) {
    const std::size_t at = SectionEnd(doc, static_cast<std::size_t>(key->section));
    doc.entries.insert(doc.entries.begin() + static_cast<long>(at),
                       ValueEntry(name, type, data, doc.version4));
  } else {
    AppendSection(doc, path);
    doc.entries.push_back(ValueEntry(name, type, data, doc.version4));
  }
  BuildTree(doc);
}

void DeleteValue(Document& doc, const Path& path, const Name& name) {
  for (std::size_t i = doc.entries.size(); i-- > 0;)
    if (IsLineOf(doc, doc.entries[i], path, name)) doc.entries.erase(doc.entries.begin() + static_cast<long>(i));
  BuildTree(doc);
}

void DeleteKey(Document& doc, const Path& path) {
  std::vector<Entry> kept;
  bool inKey = false;
  for (Entry& e : doc.entries) {
    if (e.kind == Kind::Section || e.kind == Kind::DeleteSection || e.kind == Kind::BadSection)
      inKey = e.kind == Kind::Section && SamePath(e.path, path);
    const bool drop = inKey && (e.kind == Kind::Section || e.kind == Kind::Value ||
                                e.kind == Kind::DeleteValue);
    if (!drop) kept.push_back(std::move(e));
  }
  doc.entries = std::move(kept);
  BuildTree(doc);
  if (Find(doc.root, path)) {
    AppendSection(doc, path);
    Entry& e = doc.entries.back();
    e.kind = Kind::DeleteSection;
    e.lines[0] = "[-" + PathText(e.path) + "]";
    BuildTree(doc);
  }
}

}  // namespace qv_platform_internal::registry
