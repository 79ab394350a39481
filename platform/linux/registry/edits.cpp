// Changes to a registry document (edits.h), planned on the lines concerned.
#include "platform/linux/registry/edits.h"

#include "platform/linux/registry/format.h"
#include "platform/linux/registry/syntax.h"

#include <algorithm>

namespace qv_platform_internal::registry {

namespace {

// A key's path folded once, for comparing it with the paths of headers.
struct FoldedPath {
  Id hive = kNone;
  std::vector<Folded> names;  // below the hive
};

FoldedPath FoldPath(const Tree& tree, Id key) {
  const std::vector<std::string_view> names = KeyPath(tree, key);
  FoldedPath path;
  CanonicalHive(names[0], path.hive);
  path.names.resize(names.size() - 1);
  for (std::size_t i = 1; i < names.size(); ++i) path.names[i - 1].assign(names[i]);
  return path;
}

// How the header of entry `section` names `path`: the same key, a key below
// it, a key above it, or none of these.
enum class Relation { Other, Same, Below, Above };

Relation RelationOf(const Document& doc, std::size_t section, const FoldedPath& path) {
  std::string buffer;
  std::string_view text;
  bool remove = false;
  std::vector<std::string_view> names;
  if (!EntryText(doc, section, buffer, text) ||
      !HeaderNames(text, remove, names))
    return Relation::Other;
  Id hive = kNone;
  if (!CanonicalHive(names[0], hive) || hive != path.hive) return Relation::Other;
  const std::size_t common = std::min(names.size() - 1, path.names.size());
  std::string scratch;
  for (std::size_t i = 0; i < common; ++i)
    if (!FoldsTo(names[i + 1], path.names[i].fold(), scratch)) return Relation::Other;
  if (names.size() - 1 == path.names.size()) return Relation::Same;
  return names.size() - 1 > path.names.size() ? Relation::Below : Relation::Above;
}

bool IsHeader(Kind kind) {
  return kind == Kind::Section || kind == Kind::DeleteSection || kind == Kind::BadSection;
}

// Where lines for position `at` go: never after the last entry when nothing
// can follow it (document.h, unfinished).
std::size_t InsertionPoint(const Document& doc, std::size_t at) {
  if (doc.unfinished >= 0 && at > static_cast<std::size_t>(doc.unfinished))
    return static_cast<std::size_t>(doc.unfinished);
  return at;
}

// Where a new line of the section that starts at `section` goes: after its
// last line that is not blank.
std::size_t SectionEnd(const Document& doc, std::size_t section) {
  std::size_t end = section + 1;
  while (end < doc.entries.size() && !IsHeader(doc.entries[end].what())) ++end;
  while (end > section + 1 && doc.entries[end - 1].what() == Kind::Blank) --end;
  return InsertionPoint(doc, end);
}

// Adds a section at the end of the file, after a blank line, with `lines`
// after its header.
void AppendSection(const Document& doc, const std::string& header, std::vector<std::string> lines,
                   Plan& plan) {
  const std::size_t at = InsertionPoint(doc, doc.entries.size());
  std::size_t before = at;  // after the last entry that stays before the new section
  while (before > 0 && std::binary_search(plan.removed.begin(), plan.removed.end(), before - 1))
    --before;
  std::vector<std::string> added;
  if (before == 0 || doc.entries[before - 1].what() != Kind::Blank) added.emplace_back();
  added.push_back(header);
  for (std::string& line : lines) added.push_back(std::move(line));
  plan.added.emplace_back(at, std::move(added));
}

void Start(const Document& doc, Id key, Change::What what, Change& change) {
  change = Change();
  change.what = what;
  for (const std::string_view name : KeyPath(*doc.tree, key)) change.path.emplace_back(name);
  doc.tree->countLive(change.keys, change.values);
  change.bad = doc.bad;
}

}  // namespace

void AddKey(const Document& doc, Id parent, const std::vector<std::string>& names, Change& change) {
  Start(doc, parent, Change::What::AddKey, change);
  for (const std::string& name : names) change.path.push_back(name);
  change.keys += names.size();
  std::vector<std::string_view> path(change.path.begin(), change.path.end());
  AppendSection(doc, "[" + PathText(path) + "]", {}, change.plan);
}

void SetValue(const Document& doc, Id key, std::string_view name, DWORD type, const Bytes& data,
              Change& change) {
  Start(doc, key, Change::What::SetValue, change);
  change.name.assign(name);
  change.type = type;
  change.data = data;
  const Tree& tree = *doc.tree;
  Folded folded;
  folded.assign(name);
  const Id value = tree.presentValue(key, folded);
  if (value != kNone) {
    // The line that gives the value now is replaced.
    const std::size_t entry = tree.value(value).entry;
    change.plan.removed.push_back(entry);
    change.plan.added.emplace_back(entry, ValueLines(tree.valueName(value), type, data, doc.version4));
    return;
  }
  ++change.values;
  std::vector<std::string> lines = ValueLines(name, type, data, doc.version4);
  const std::int32_t section = tree.key(key).section;
  if (section >= 0) {
    change.plan.added.emplace_back(SectionEnd(doc, static_cast<std::size_t>(section)),
                                   std::move(lines));
  } else {
    std::vector<std::string_view> path(change.path.begin(), change.path.end());
    AppendSection(doc, "[" + PathText(path) + "]", std::move(lines), change.plan);
  }
}

void DeleteValue(const Document& doc, Id key, std::string_view name, Change& change) {
  Start(doc, key, Change::What::DeleteValue, change);
  change.name.assign(name);
  --change.values;
  const FoldedPath path = FoldPath(*doc.tree, key);
  Folded folded;
  folded.assign(name);
  bool inKey = false;
  std::string buffer;
  std::string valueName;
  std::string scratch;
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    const Kind kind = doc.entries[i].what();
    if (IsHeader(kind)) {
      inKey = kind == Kind::Section && RelationOf(doc, i, path) == Relation::Same;
      continue;
    }
    if (!inKey || (kind != Kind::Value && kind != Kind::DeleteValue)) continue;
    std::string_view text;
    if (EntryText(doc, i, buffer, text) && ValueNameOf(text, valueName) &&
        FoldsTo(valueName, folded.fold(), scratch))
      change.plan.removed.push_back(i);
  }
}

void DeleteKey(const Document& doc, Id key, Change& change) {
  Start(doc, key, Change::What::DeleteKey, change);
  const Tree& tree = *doc.tree;
  --change.keys;
  for (Id v = 0; v < tree.valueCount(); ++v)
    change.values -= tree.value(v).key == key && tree.value(v).present;
  const FoldedPath path = FoldPath(tree, key);
  bool inKey = false;
  bool stillMade = false;  // a section of a key below it stays and makes it
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    const Kind kind = doc.entries[i].what();
    if (IsHeader(kind)) {
      const Relation relation = kind == Kind::BadSection ? Relation::Other : RelationOf(doc, i, path);
      inKey = kind == Kind::Section && relation == Relation::Same;
      if (kind == Kind::Section && relation == Relation::Below) stillMade = true;
      if (kind == Kind::DeleteSection && (relation == Relation::Same || relation == Relation::Above))
        stillMade = false;
    }
    if (inKey && (kind == Kind::Section || kind == Kind::Value || kind == Kind::DeleteValue))
      change.plan.removed.push_back(i);
  }
  std::vector<std::string_view> names(change.path.begin(), change.path.end());
  if (stillMade) {
    AppendSection(doc, "[-" + PathText(names) + "]", {}, change.plan);
    return;
  }
  // A key above it that only its sections made stays: its own header takes
  // the place of the key's last section.
  std::vector<std::string> parent(change.path.begin(), change.path.end() - 1);
  std::vector<LineReport> reports;
  const auto without = Parse(Render(doc, change.plan), reports);
  if (parent.size() > 1 && FindKey(*without->tree, parent) == kNone) {
    names.pop_back();
    const std::size_t last = change.plan.removed.empty() ? doc.entries.size() : change.plan.removed.back();
    std::size_t section = last;
    while (section > 0 && doc.entries[section].what() != Kind::Section) --section;
    change.plan.added.emplace_back(section, std::vector<std::string>{"[" + PathText(names) + "]"});
  }
}

Id FindKey(const Tree& tree, const std::vector<std::string>& path) {
  Id key = kNone;
  if (path.empty() || !CanonicalHive(path[0], key)) return kNone;
  Folded folded;
  for (std::size_t i = 1; i < path.size() && key != kNone; ++i) {
    folded.assign(path[i]);
    key = tree.child(key, folded);
  }
  return key;
}

bool Holds(const Document& doc, const Change& change) {
  const Tree& tree = *doc.tree;
  std::size_t keys = 0;
  std::size_t values = 0;
  tree.countLive(keys, values);
  if (keys != change.keys || values != change.values || doc.bad != change.bad) return false;
  const Id key = FindKey(tree, change.path);
  if (change.what == Change::What::DeleteKey) return key == kNone;
  if (key == kNone) return false;
  if (change.what == Change::What::AddKey) return true;
  Folded folded;
  folded.assign(change.name);
  const Id value = tree.presentValue(key, folded);
  if (change.what == Change::What::DeleteValue) return value == kNone;
  return value != kNone && tree.value(value).type == change.type && tree.data(value) == change.data;
}

}  // namespace qv_platform_internal::registry
