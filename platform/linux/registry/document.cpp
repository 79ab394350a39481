// A registry file as entries over its bytes, and how a change renders it
// (document.h).
#include "platform/linux/registry/document.h"

#include "platform/linux/text.h"

#include <cstring>

namespace qv_platform_internal::registry {

namespace {

// The bytes of a line end in the document's encoding.
std::string_view EndingBytes(const Document& doc, Ending ending) {
  if (doc.encoding == Encoding::Utf16Le)
    return ending == Ending::CrLf ? std::string_view("\r\0\n\0", 4) : std::string_view("\n\0", 2);
  return ending == Ending::CrLf ? std::string_view("\r\n") : std::string_view("\n");
}

void AppendEncoded(const Document& doc, const std::string& utf8, std::string& out) {
  switch (doc.encoding) {
    case Encoding::Utf16Le: {
      std::u16string wide;
      Utf8ToUtf16(utf8, wide);
      AppendUtf16Le(wide, out);
      return;
    }
    case Encoding::Ansi: {
      std::string ansi;
      Utf8ToAnsi(utf8, ansi);
      out += ansi;
      return;
    }
    default: out += utf8; return;
  }
}

}  // namespace

const char* CanonicalHive(std::string_view name, Id& id) {
  static const char* const kShort[5] = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};
  for (Id i = 0; i < 5; ++i) {
    if (EqualsAsciiNoCase(name, kHiveNames[i]) || EqualsAsciiNoCase(name, kShort[i])) {
      id = i;
      return kHiveNames[i];
    }
  }
  return nullptr;
}

std::size_t MaxDepthBelow(Id hive) {
  // \REGISTRY\MACHINE\SOFTWARE\Classes, \REGISTRY\USER\<user>,
  // \REGISTRY\MACHINE, \REGISTRY\USER and
  // \REGISTRY\MACHINE\SYSTEM\CurrentControlSet\Hardware Profiles\Current.
  static const std::size_t kLevels[5] = {4, 3, 2, 2, 6};
  return 512 - kLevels[hive];
}

LineAt Document::lineAt(std::size_t start) const {
  LineAt line;
  line.start = start;
  std::size_t end;
  const bool wide = encoding == Encoding::Utf16Le;
  const std::size_t unit = wide ? 2 : 1;
  if (wide) {
    end = start;
    while (end + 1 < text.size() && !(text[end] == '\n' && text[end + 1] == '\0')) end += 2;
    if (end + 1 >= text.size()) end = text.size();
  } else {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
  }
  line.length = end - start;
  if (end == text.size()) {
    line.next = end;
  } else {
    line.next = end + unit;
    line.ending = Ending::Lf;
    if (line.length >= unit && text[end - unit] == '\r' && (!wide || text[end - 1] == '\0')) {
      line.length -= unit;
      line.ending = Ending::CrLf;
    }
  }
  return line;
}

std::string Render(const Document& doc, const Plan& plan) {
  std::string out;
  out.reserve(doc.text.size() + 256);
  out.append(doc.text, 0, doc.prefix);
  const std::string_view lf = EndingBytes(doc, Ending::Lf);
  const std::string_view crlf = EndingBytes(doc, Ending::CrLf);
  const std::string_view cr = crlf.substr(0, crlf.size() - lf.size());
  auto endsWith = [&](std::string_view tail) {
    return out.size() >= doc.prefix + tail.size() &&
           out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
  };
  // An added line ends as the kept line before it ends, or as most lines do;
  // a line that ends in a carriage return of its own keeps it as text.
  Ending local = doc.crlf ? Ending::CrLf : Ending::Lf;
  bool ended = true;  // what was written last ends with a line end
  auto endLine = [&] {
    if (!ended) out += EndingBytes(doc, endsWith(cr) ? Ending::CrLf : local);
    ended = true;
  };
  std::size_t added = 0;
  auto addBefore = [&](std::size_t entry) {
    for (; added < plan.added.size() && plan.added[added].first == entry; ++added) {
      for (const std::string& line : plan.added[added].second) {
        endLine();
        AppendEncoded(doc, line, out);
        ended = false;
      }
    }
  };
  std::size_t removed = 0;
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    addBefore(i);
    if (removed < plan.removed.size() && plan.removed[removed] == i) {
      ++removed;
      continue;
    }
    endLine();
    const std::size_t end = i + 1 < doc.entries.size() ? doc.entries[i + 1].start : doc.text.size();
    out.append(doc.text, doc.entries[i].start, end - doc.entries[i].start);
    ended = endsWith(lf);
    if (ended) local = endsWith(crlf) ? Ending::CrLf : Ending::Lf;
  }
  addBefore(doc.entries.size());
  if (doc.finalNewline) {
    endLine();
  } else if (ended && out.size() > doc.prefix) {
    out.resize(out.size() - (endsWith(crlf) ? crlf.size() : lf.size()));
  }
  return out;
}

}  // namespace qv_platform_internal::registry
