// The .reg text format (format.h): a file's bytes read line by line into
// entries and the tree.
#include "platform/linux/registry/format.h"

#include "platform/linux/registry/syntax.h"

#include "platform/linux/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv_platform_internal::registry {

namespace {

class Reader {
 public:
  Reader(Document& doc, std::vector<LineReport>& reports) : doc_(doc), reports_(reports) {}
  void run();

 private:
  bool text(const LineAt& line, std::string& buffer, std::string_view& out, bool& inText,
            std::string& reason);
  void read(Entry& e, std::string& reason);
  void header(Entry& e, std::string_view t, bool inText, std::string& reason);
  void value(Entry& e, std::string_view t, bool inText, std::string& reason);
  Id ensure(std::string_view inner, Id hive, std::size_t common, bool inText, bool create);

  Document& doc_;
  std::vector<LineReport>& reports_;
  Tree* tree_ = nullptr;
  std::size_t next_ = 0;  // where the next line starts
  std::size_t lf_ = 0;    // lines that end with a line feed alone
  std::size_t crlf_ = 0;  // lines that end with a carriage return and a line feed
  std::size_t lines_ = 0;  // lines read
  bool inSection_ = false;
  Id current_ = kNone;
  std::string line_, more_, reason_, joined_, name_;
  std::vector<std::string_view> names_;
  Folded folded_;
  Folded valueFolded_;
  std::string_view lastValue_;  // the name in valueFolded_, when a range of the file's bytes
  Data data_;
  // The path of the header read last, for the next one, which most often
  // shares all but its last names: where each name ends in it, each name
  // folded, each name's key.
  std::string lastPath_;
  std::string_view lastView_;  // the path: lastPath_ or a range of the file's bytes
  std::vector<std::uint32_t> lastEnds_;
  std::vector<Folded> lastFolds_;
  std::vector<Id> lastKeys_;
  // The values of the section read now, while they are surely new to a key
  // that had no section before (at most kSectionValues are compared).
  static constexpr std::size_t kSectionValues = 16;
  bool fresh_ = false;
  std::vector<Folded> sectionFolds_;
  std::size_t sectionValues_ = 0;
};

// The next line, counted by its line end.
LineAt NextLine(const Document& doc, std::size_t& next, std::size_t& lf, std::size_t& crlf) {
  LineAt line;
  if (doc.encoding != Encoding::Utf16Le) {  // found here, the common case, without a call
    const char* text = doc.text.data();
    const void* found = std::memchr(text + next, '\n', doc.text.size() - next);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : doc.text.size();
    line.start = next;
    line.length = end - next;
    if (!found) {
      next = end;
      return line;
    }
    next = end + 1;
    const bool cr = line.length > 0 && text[end - 1] == '\r';
    line.length -= cr;
    line.ending = cr ? Ending::CrLf : Ending::Lf;
    crlf += cr;
    lf += !cr;
    line.next = next;
    return line;
  }
  line = doc.lineAt(next);
  next = line.next;
  lf += line.ending == Ending::Lf;
  crlf += line.ending == Ending::CrLf;
  return line;
}

bool Reader::text(const LineAt& line, std::string& buffer, std::string_view& out, bool& inText,
                  std::string& reason) {
  if (doc_.encoding == Encoding::Utf8 || doc_.encoding == Encoding::Utf8Bom) {
    out = std::string_view(doc_.text.data() + line.start, line.length);
    inText = true;
    return true;
  }
  if (DecodeLine(doc_, line, buffer, out, inText)) return true;
  reason = doc_.encoding == Encoding::Utf16Le
               ? (line.length % 2 ? "the line ends in half a UTF-16 unit" : "the line is not valid UTF-16")
               : "the line is not text of the ANSI code page";
  return false;
}

void Reader::run() {
  const std::string& t = doc_.text;
  if (t.size() >= 2 && static_cast<unsigned char>(t[0]) == 0xFF &&
      static_cast<unsigned char>(t[1]) == 0xFE) {
    doc_.encoding = Encoding::Utf16Le;
    doc_.prefix = 2;
  } else if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc_.encoding = Encoding::Utf8Bom;
    doc_.prefix = 3;
  }
  tree_ = doc_.tree.get();
  next_ = doc_.prefix;
  bool first = true;  // no line that is not blank yet
  while (next_ < t.size()) {
    Entry e;
    e.start = static_cast<std::uint32_t>(next_);
    reason_.clear();
    if (first) {
      std::string_view line;
      bool inText = false;
      const LineAt at = doc_.lineAt(next_);
      if (text(at, line_, line, inText, reason_) && !Trim(line).empty()) {
        first = false;
        const std::string_view head = Trim(line);
        const bool v4 = EqualsAsciiNoCase(head, kVersion4Header);
        if (v4 || EqualsAsciiNoCase(head, kVersion5Header)) {
          doc_.version4 = v4;
          if (v4 && doc_.encoding == Encoding::Utf8 && AnsiCodePage() != CodePage::Utf8)
            doc_.encoding = Encoding::Ansi;
          e.kind = static_cast<std::uint32_t>(Kind::Header);
          NextLine(doc_, next_, lf_, crlf_);
          ++lines_;
          doc_.entries.push_back(e);
          continue;
        }
        reports_.push_back({lines_ + 1, std::string("the file does not start with \"") + kVersion5Header +
                                            "\" or \"" + kVersion4Header + "\"; read as the first format"});
      } else if (!reason_.empty()) {
        first = false;
      }
      reason_.clear();
    }
    const std::size_t lineNumber = lines_ + 1;
    read(e, reason_);
    lines_ += e.lines;
    const Kind kind = e.what();
    if (kind == Kind::Bad || kind == Kind::BadSection) {
      reports_.push_back({lineNumber, reason_});
      ++doc_.bad;
    }
    doc_.entries.push_back(e);
  }
  const std::size_t unit = doc_.encoding == Encoding::Utf16Le ? 2 : 1;
  doc_.finalNewline = t.size() == doc_.prefix ||
                      ((t.size() - doc_.prefix) % unit == 0 && t[t.size() - unit] == '\n' &&
                       (unit == 1 || t.back() == '\0'));
  doc_.crlf = crlf_ > lf_;
  tree_->index();
  // Half a UTF-16 unit at the end would shift every unit added after it.
  if (doc_.encoding == Encoding::Utf16Le && (t.size() - doc_.prefix) % 2 != 0)
    doc_.unfinished = static_cast<long>(doc_.entries.size()) - 1;
}

// Reads one entry starting at the line at next_, and carries it into the tree.
void Reader::read(Entry& e, std::string& reason) {
  std::string_view line;
  bool inText = false;
  const bool decoded = text(NextLine(doc_, next_, lf_, crlf_), line_, line, inText, reason);
  e.kind = static_cast<std::uint32_t>(Kind::Bad);
  if (!decoded) return;
  const std::string_view t = Trim(line);
  if (t.empty()) {
    e.kind = static_cast<std::uint32_t>(Kind::Blank);
  } else if (t[0] == ';') {
    e.kind = static_cast<std::uint32_t>(Kind::Comment);
  } else if (t[0] == '[') {
    header(e, t, inText, reason);
  } else {
    value(e, t, inText, reason);
  }
}

void Reader::header(Entry& e, std::string_view t, bool inText, std::string& reason) {
  e.kind = static_cast<std::uint32_t>(Kind::BadSection);
  inSection_ = true;
  current_ = kNone;
  if (t.back() != ']' || t.size() < 3) {
    reason = "a key header is [HIVE\\path] or [-HIVE\\path]";
    return;
  }
  const bool remove = t[1] == '-';
  const std::string_view inner = t.substr(remove ? 2 : 1, t.size() - (remove ? 3 : 2));
  // The whole names that this path shares with the previous header's, whose
  // keys are known (a file most often lists keys below one another).
  std::size_t common = 0;
  if (!remove && !lastKeys_.empty()) {
    const std::size_t same = CommonPrefix(inner, lastView_);
    while (common < lastEnds_.size() && lastEnds_[common] <= same &&
           (lastEnds_[common] == inner.size() || inner[lastEnds_[common]] == '\\'))
      ++common;
  }
  const std::size_t from = common == 0 ? 0 : lastEnds_[common - 1] + 1;
  names_.clear();
  if (from < inner.size() || common == 0) {
    if (!SplitPath(inner.substr(std::min(from, inner.size())), names_, reason)) return;
  }
  Id hive = common > 0 ? lastKeys_[0] : kNone;
  if (common == 0 && !CanonicalHive(names_[0], hive)) {
    reason = "unknown hive \"" + std::string(names_[0]) + "\"";
    return;
  }
  const std::size_t depth = common + names_.size() - 1;  // names below the hive
  if (remove && depth == 0) {
    reason = "a hive cannot be deleted";
    return;
  }
  if (depth > MaxDepthBelow(hive)) {
    reason = "the key lies deeper than Windows allows (" + std::to_string(MaxDepthBelow(hive)) +
             " levels below " + kHiveNames[hive] + ")";
    return;
  }
  for (std::size_t i = common == 0 ? 1 : 0; i < names_.size(); ++i) {
    if (names_[i].size() > kMaxKeyNameUnits && Utf16Units(names_[i]) > kMaxKeyNameUnits) {
      reason = "a key name is longer than 256 characters";
      return;
    }
  }
  const std::int32_t index = static_cast<std::int32_t>(doc_.entries.size());
  if (remove) {
    e.kind = static_cast<std::uint32_t>(Kind::DeleteSection);
    const Id key = ensure(inner, hive, 0, inText, false);
    if (key != kNone) tree_->kill(key);
    lastKeys_.clear();
  } else {
    e.kind = static_cast<std::uint32_t>(Kind::Section);
    current_ = ensure(inner, hive, common, inText, true);
    // A key without an earlier section has no values: those of this section
    // are new unless the section repeats them.
    fresh_ = tree_->key(current_).section < 0;
    sectionValues_ = 0;
    tree_->setSection(current_, index);
  }
}

// The key that the path `inner` names, of which the first `common` names are
// the previous header's and the rest are names_ (with the hive first when
// common is 0); made with every key above it when `create`, kNone when it
// does not exist.
Id Reader::ensure(std::string_view inner, Id hive, std::size_t common, bool inText, bool create) {
  std::size_t first = 0;  // the first of names_ below the hive
  if (common == 0) {
    lastEnds_.assign(1, static_cast<std::uint32_t>(names_[0].size()));
    lastFolds_.resize(1);
    lastKeys_.assign(1, hive);
    common = 1;
    first = 1;
  }
  Id key = lastKeys_[common - 1];
  lastEnds_.resize(common);
  for (std::size_t i = first; i < names_.size(); ++i, ++common) {
    const std::string_view name = names_[i];
    folded_.assign(name);
    bool made = false;
    // The previous header's key at this level is most often the parent's
    // last sub-key, whose folded name is then known.
    const bool known = common < lastKeys_.size() && tree_->key(key).lastChild == lastKeys_[common];
    key = create ? tree_->ensureChild(key, folded_, name, !inText, made, known ? &lastFolds_[common] : nullptr)
                 : tree_->child(key, folded_);
    if (key == kNone) return kNone;
    lastFolds_.resize(common + 1);
    lastKeys_.resize(common + 1);
    lastFolds_[common].copy(folded_);
    lastKeys_[common] = key;
    lastEnds_.push_back(static_cast<std::uint32_t>(name.data() + name.size() - inner.data()));
  }
  lastKeys_.resize(common);
  if (inText) {
    lastView_ = inner;  // the file's bytes stay
  } else {
    lastPath_.assign(inner);
    lastView_ = lastPath_;
  }
  return key;
}

void Reader::value(Entry& e, std::string_view t, bool inText, std::string& reason) {
  std::size_t pos = 0;
  std::string_view name;
  bool copied = false;
  if (t[0] == '@') {
    pos = 1;
  } else if (t[0] == '"') {
    if (!ParseQuoted(t, pos, name, name_, copied, reason)) return;
  } else {
    reason = "neither a key header, a value, a comment nor a blank line";
    return;
  }
  while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
  if (pos >= t.size() || t[pos] != '=') {
    reason = "\"=\" missing after the value's name";
    return;
  }
  std::string_view data = Trim(t.substr(pos + 1));
  // A hex list goes on while its line ends with a backslash.
  if (!data.empty() && data.back() == '\\' && StartsWithAsciiNoCase(data, "hex")) {
    if (!inText) {
      more_.assign(name);  // the name stays while further lines are decoded
      name = more_;
    }
    joined_.assign(data);
    while (!joined_.empty() && joined_.back() == '\\') {
      joined_.pop_back();
      if (next_ >= doc_.text.size()) {
        reason = "the hex list goes on past the end of the file";
        doc_.unfinished = static_cast<long>(doc_.entries.size());
        return;
      }
      if (e.lines + 1u >= (1u << 28)) {
        reason = "the hex list goes on over too many lines";
        return;
      }
      std::string_view next;
      bool nextInText = false;
      const bool decoded = text(NextLine(doc_, next_, lf_, crlf_), line_, next, nextInText, reason);
      ++e.lines;
      if (!decoded) return;
      joined_.append(Trim(next));
    }
    data = joined_;
  }
  if (!ParseData(data, doc_.version4, data_, reason)) return;
  if (name.size() > kMaxValueNameUnits && Utf16Units(name) > kMaxValueNameUnits) {
    reason = "a value name is longer than 16,383 characters";
    return;
  }
  if (!inSection_) {
    reason = "a value before the first key header";
    return;
  }
  e.kind = static_cast<std::uint32_t>(data_.kind);
  if (current_ == kNone) return;
  // Many keys have values of the same names: a name as the last one is
  // folded already.
  if (!(inText && !copied && lastValue_.data() && name == lastValue_)) {
    valueFolded_.assign(name);
    lastValue_ = inText && !copied && name.data() ? name : std::string_view();
  }
  if (data_.kind == Kind::DeleteValue) {
    const Id v = tree_->presentValue(current_, valueFolded_);
    if (v != kNone) tree_->deleteValue(v);
    return;
  }
  bool isNew = false;
  if (fresh_) {
    isNew = true;
    for (std::size_t k = 0; isNew && k < sectionValues_; ++k) isNew = sectionFolds_[k].fold() != valueFolded_.fold();
    if (isNew && sectionValues_ == kSectionValues) {
      fresh_ = false;  // a long section: the index takes over
    } else if (isNew) {
      if (sectionFolds_.size() == sectionValues_) sectionFolds_.emplace_back();
      sectionFolds_[sectionValues_++].copy(valueFolded_);
    }
  }
  tree_->setValue(current_, valueFolded_, name, inText && !copied, data_.type,
                  data_.data(), data_.size(),
                  static_cast<std::uint32_t>(doc_.entries.size()), isNew && fresh_);
}

}  // namespace

void Reparse(Document& doc, std::string& bytes, std::vector<LineReport>& reports) {
  doc.text.swap(bytes);
  doc.encoding = Encoding::Utf8;
  doc.version4 = false;
  doc.crlf = false;
  doc.finalNewline = true;
  doc.prefix = 0;
  doc.entries.clear();
  doc.unfinished = -1;
  doc.bad = 0;
  if (doc.tree) {
    doc.tree->reset();
  } else {
    // Room for about as many entries, keys and values as a file of this size
    // in the usual form holds; more is made as needed.
    doc.entries.reserve(doc.text.size() / 24);
    doc.tree = std::make_unique<Tree>(doc.text, doc.text.size() / 80, doc.text.size() / 80);
  }
  Reader(doc, reports).run();
  doc.tree->fit();
  if (doc.entries.capacity() > doc.entries.size() + doc.entries.size() / 4) doc.entries.shrink_to_fit();
}

std::unique_ptr<Document> Parse(std::string bytes, std::vector<LineReport>& reports) {
  auto doc = std::make_unique<Document>();
  Reparse(*doc, bytes, reports);
  return doc;
}

std::unique_ptr<Document> EmptyDocument() {
  std::vector<LineReport> none;
  return Parse(std::string(kVersion5Header) + "\n\n", none);
}

bool DecodeLine(const Document& doc, const LineAt& line, std::string& buffer, std::string_view& text,
                bool& inText) {
  const std::string_view bytes(doc.text.data() + line.start, line.length);
  inText = true;
  text = bytes;
  switch (doc.encoding) {
    case Encoding::Utf16Le: {
      inText = false;
      if (bytes.size() % 2 != 0) return false;
      thread_local std::u16string units;
      units.resize(bytes.size() / 2);
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
      for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
      if (!Utf16ToUtf8(units, buffer)) return false;
      text = buffer;
      return true;
    }
    case Encoding::Ansi:
      if (IsAscii(bytes.data(), bytes.size())) return true;
      inText = false;
      if (!AnsiToUtf8(bytes.data(), bytes.size(), buffer)) return false;
      text = buffer;
      return true;
    default: return true;
  }
}

bool EntryText(const Document& doc, std::size_t entry, std::string& buffer, std::string_view& text) {
  bool inText = false;
  return DecodeLine(doc, doc.lineAt(doc.entries[entry].start), buffer, text, inText);
}

bool HeaderNames(std::string_view line, bool& remove, std::vector<std::string_view>& names) {
  const std::string_view t = Trim(line);
  if (t.size() < 3 || t[0] != '[' || t.back() != ']') return false;
  remove = t[1] == '-';
  std::string reason;
  return SplitPath(t.substr(remove ? 2 : 1, t.size() - (remove ? 3 : 2)), names, reason);
}

bool ValueNameOf(std::string_view line, std::string& name) {
  const std::string_view t = Trim(line);
  if (t.empty()) return false;
  name.clear();
  if (t[0] == '@') return true;
  if (t[0] != '"') return false;
  std::size_t pos = 0;
  std::string_view text;
  std::string buffer;
  std::string reason;
  bool copied = false;
  if (!ParseQuoted(t, pos, text, buffer, copied, reason)) return false;
  name.assign(text);
  return true;
}

std::vector<std::string_view> KeyPath(const Tree& tree, Id key) {
  std::vector<std::string_view> names;
  for (Id at = key; at != kNone; at = tree.key(at).parent) names.push_back(tree.keyName(at));
  return std::vector<std::string_view>(names.rbegin(), names.rend());
}

std::string PathText(const std::vector<std::string_view>& names) {
  std::string out;
  for (const std::string_view name : names) {
    if (!out.empty()) out.push_back('\\');
    out += name;
  }
  return out;
}

}  // namespace qv_platform_internal::registry
