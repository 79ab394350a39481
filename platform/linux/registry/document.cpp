// A registry file as lines and entries, and how a change renders it
// (document.h).
#include "platform/linux/registry/document.h"

#include "platform/linux/text.h"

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

std::string Render(const Document& doc, const Plan& plan) {
  std::string out;
  out.reserve(doc.text.size() + 256);
  out.append(doc.text, 0, doc.prefix);
  // An added line ends as the line before it ends, or as most lines do.
  const Ending usual = doc.crlf ? Ending::CrLf : Ending::Lf;
  bool any = false;
  Ending pending = Ending::None;  // the line end of the line written last
  Ending local = usual;           // the line end of the last line kept that has one
  // The line end that a line without one gets: a carriage return that ends
  // its text must stay text, so a line feed alone would not do.
  auto endingFor = [&](Ending ending) {
    if (ending != Ending::None) return ending;
    const std::string_view cr = EndingBytes(doc, Ending::CrLf).substr(0, doc.encoding == Encoding::Utf16Le ? 2 : 1);
    const bool endsWithCr = out.size() >= cr.size() && out.compare(out.size() - cr.size(), cr.size(), cr) == 0;
    return endsWithCr ? Ending::CrLf : local;
  };
  auto endPrevious = [&] {
    if (any) out += EndingBytes(doc, endingFor(pending));
    any = true;
  };
  std::size_t added = 0;
  auto addBefore = [&](std::size_t entry) {
    for (; added < plan.added.size() && plan.added[added].first == entry; ++added) {
      for (const std::string& line : plan.added[added].second) {
        endPrevious();
        AppendEncoded(doc, line, out);
        pending = local;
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
    const Entry& e = doc.entries[i];
    for (std::uint32_t l = e.line; l < e.line + e.count; ++l) {
      endPrevious();
      out += doc.bytesOf(doc.lines[l]);
      pending = static_cast<Ending>(doc.lines[l].ending);
      if (pending != Ending::None) local = pending;
    }
  }
  addBefore(doc.entries.size());
  if (any && doc.finalNewline) out += EndingBytes(doc, endingFor(pending));
  return out;
}

}  // namespace qv_platform_internal::registry
