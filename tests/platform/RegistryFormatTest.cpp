// The registry's .reg format and its edits on their own, without a file or a
// handle (platform/linux/registry/format.h, edits.h): what a text is read as,
// that it is written back byte for byte, that an edit changes only the lines
// it concerns, and that what an edit writes reads back as what it meant.
#include "platform/linux/registry/edits.h"
#include "platform/linux/registry/format.h"
#include "support/RegistryFileFixture.h"
#include "support/RegistrySnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qv_platform_internal::registry;
using qv_test::CaseNumber;
using qv_test::RegistrySnapshot;
using qv_test::Utf16File;

std::unique_ptr<Document> Read(const std::string& text, std::vector<LineReport>* reports = nullptr) {
  std::vector<LineReport> ignored;
  return Parse(text, reports ? *reports : ignored);
}

Id KeyAt(const Document& doc, std::vector<std::string> path) { return FindKey(*doc.tree, path); }

// The value's type and data, or type REG_NONE and "missing".
std::pair<DWORD, Bytes> ValueAt(const Document& doc, std::vector<std::string> path, const char* name) {
  const Id key = KeyAt(doc, std::move(path));
  Folded folded;
  folded.assign(name);
  const Id value = key == kNone ? kNone : doc.tree->presentValue(key, folded);
  if (value == kNone) return {REG_NONE, Bytes{'m', 'i', 's', 's', 'i', 'n', 'g'}};
  return {doc.tree->value(value).type, doc.tree->data(value)};
}

// Carries out a change: the bytes it renders, checked to hold what it meant.
std::string Apply(std::unique_ptr<Document>& doc, const Change& change) {
  std::string bytes = Render(*doc, change.plan);
  auto changed = Read(bytes);
  EXPECT_TRUE(Holds(*changed, change)) << bytes;
  doc = std::move(changed);
  return bytes;
}

const std::string kFile =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; kept as it is\r\n"
    "[HKLM\\Software\\T]\r\n"
    "\"text\"=\"a \\\"b\\\"\"\r\n"
    "\"number\"=dword:0000002a\r\n"
    "this line cannot be read\r\n"
    "@=hex:01,02,\\\r\n"
    "  03\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\T\\Child]\r\n";

TEST(RegistryFormat, ReadsEveryKindOfLineAndWritesThemBackAsTheyWere) {
  std::vector<LineReport> reports;
  auto doc = Read(kFile, &reports);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line, 7u);
  EXPECT_TRUE(doc->crlf);
  EXPECT_FALSE(doc->version4);

  const std::vector<std::string> key = {"HKEY_LOCAL_MACHINE", "software", "t"};
  ASSERT_NE(KeyAt(*doc, key), kNone);
  EXPECT_EQ(RegistrySnapshot::Of(*doc).keys.at(RegistrySnapshot::PathOf(key)).size(), 3u);
  EXPECT_EQ(ValueAt(*doc, key, "TEXT"),
            std::make_pair(DWORD{REG_SZ}, Utf16LeBytes(std::u16string(u"a \"b\"") + u'\0')));
  EXPECT_EQ(ValueAt(*doc, key, "number"), std::make_pair(DWORD{REG_DWORD}, Bytes{0x2a, 0, 0, 0}));
  EXPECT_EQ(ValueAt(*doc, key, ""), std::make_pair(DWORD{REG_BINARY}, Bytes{1, 2, 3}));
  EXPECT_NE(KeyAt(*doc, {"HKEY_LOCAL_MACHINE", "Software", "T", "Child"}), kNone);

  EXPECT_EQ(Render(*doc, Plan()), kFile);
}

TEST(RegistryFormat, EditsChangeOnlyTheLinesTheyConcern) {
  auto doc = Read(kFile);
  const std::vector<std::string> key = {"HKEY_LOCAL_MACHINE", "Software", "T"};
  Change change;
  SetValue(*doc, KeyAt(*doc, key), "NUMBER", REG_DWORD, Bytes{7, 0, 0, 0}, change);
  Apply(doc, change);
  DeleteValue(*doc, KeyAt(*doc, key), "", change);
  Apply(doc, change);
  AddKey(*doc, KeyAt(*doc, {"HKEY_LOCAL_MACHINE", "SOFTWARE", "t"}), {"New"}, change);
  EXPECT_EQ(Apply(doc, change),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "; kept as it is\r\n"
            "[HKLM\\Software\\T]\r\n"
            "\"text\"=\"a \\\"b\\\"\"\r\n"
            "\"number\"=dword:00000007\r\n"
            "this line cannot be read\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\T\\Child]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\T\\New]\r\n");
}

// ---------------------------------------------------------------------------
// A write reads back as what was written

using Edit = std::function<void(const Document&, Change&)>;

struct EditCase {
  const char* what;
  std::string before;
  Edit edit;
  std::string after;  // the bytes written; empty: not compared
};

const std::vector<std::string> kT = {"HKEY_LOCAL_MACHINE", "T"};

Edit SetDword(std::vector<std::string> key, const char* name, BYTE value) {
  return [=](const Document& doc, Change& change) {
    SetValue(doc, KeyAt(doc, key), name, REG_DWORD, Bytes{value, 0, 0, 0}, change);
  };
}

const EditCase kEditCases[] = {
    // A hex list cut off by the end of the file would take a line added
    // after it as the rest of the list.
    {"new value in the section of an unfinished hex list",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\n\"Bin\"=hex:01,02,\\",
     SetDword(kT, "New", 1),
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\n\"New\"=dword:00000001\n"
     "\"Bin\"=hex:01,02,\\"},
    {"new key after an unfinished hex list ending the file with a line end",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\n\"Bin\"=hex:01,02,\\\n",
     [](const Document& doc, Change& change) { AddKey(doc, KeyAt(doc, kT), {"U"}, change); },
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\n\n[HKEY_LOCAL_MACHINE\\T\\U]\n"
     "\"Bin\"=hex:01,02,\\\n"},
    {"value of a key without a section after an unfinished hex list",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T\\Sub]\n\"Bin\"=hex:\\",
     SetDword(kT, "v", 2), ""},
    {"deletion of a key that earlier lines make, after an unfinished hex list",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T\\Sub]\n[-HKEY_LOCAL_MACHINE\\T\\Sub]\n"
     "[HKEY_LOCAL_MACHINE\\T]\n\"Bin\"=hex:01,\\",
     [](const Document& doc, Change& change) { DeleteKey(doc, KeyAt(doc, kT), change); }, ""},
    {"new value after half a UTF-16 unit at the end of the file",
     std::string("\xFF\xFE[\0H\0K\0L\0M\0\\\0T\0]\0\n\0\"", 21),
     SetDword(kT, "v", 4), std::string("\xFF\xFE[\0H\0K\0L\0M\0\\\0T\0]\0\n\0", 20) +
         std::string("\"\0v\0\"\0=\0d\0w\0o\0r\0d\0:\0", 20) +
         std::string("0\0\x30\0\x30\0\x30\0\x30\0\x30\0\x30\0\x34\0\n\0\"", 19)},
    {"deletion of the only key that made the key above it",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T\\K\\x]\n\"v\"=dword:1\n; stays\n",
     [](const Document& doc, Change& change) {
       DeleteKey(doc, KeyAt(doc, {"HKLM", "T", "K", "x"}), change);
     },
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T\\K]\n; stays\n"},
    {"added line after a last line ending in a carriage return of its own",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\nbad\r",
     [](const Document& doc, Change& change) { AddKey(doc, KeyAt(doc, kT), {"U"}, change); },
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\nbad\r\r\n\n"
     "[HKEY_LOCAL_MACHINE\\T\\U]"},
    // Each line keeps its own line end, and the last line ends with one
    // exactly when the file's did.
    {"added line after a last line without a line end",
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\n\"a\"=dword:1",
     SetDword(kT, "b", 2),
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\n\"a\"=dword:1\n"
     "\"b\"=dword:00000002"},
    {"last line replaced, no line end after it",
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=dword:1",
     SetDword(kT, "A", 3),
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=dword:00000003"},
    {"last line removed, no line end after the line before",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=dword:1\n\"b\"=dword:2",
     [](const Document& doc, Change& change) { DeleteValue(doc, KeyAt(doc, kT), "b", change); },
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=dword:1"},
    {"new section in a file of carriage returns and line feeds",
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\r\n",
     [](const Document& doc, Change& change) { AddKey(doc, KeyAt(doc, kT), {"U"}, change); },
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\T]\r\n\r\n"
     "[HKEY_LOCAL_MACHINE\\T\\U]\r\n"},
    {"mixed line ends stay as they are",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=dword:1\n; c\r\n",
     SetDword(kT, "b", 2),
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\r\n\"a\"=dword:1\n; c\r\n"
     "\"b\"=dword:00000002\r\n"},
};

class RegistryFormatEdit : public testing::TestWithParam<EditCase> {};

TEST_P(RegistryFormatEdit, WritesWhatReadsBackAsWhatWasMeant) {
  const EditCase& c = GetParam();
  auto doc = Read(c.before);
  const RegistrySnapshot before = RegistrySnapshot::Of(*doc);
  Change change;
  c.edit(*doc, change);
  const std::string written = Apply(doc, change);
  if (!c.after.empty()) {
    EXPECT_EQ(written, c.after);
  }
  // Nothing but the change: the same snapshot once the change is undone.
  RegistrySnapshot after = RegistrySnapshot::Of(*doc);
  const std::string key = RegistrySnapshot::PathOf(change.path);
  if (change.what == Change::What::SetValue) {
    EXPECT_EQ(after.keys[key].at(RegistrySnapshot::Fold(change.name)),
              std::make_pair(change.type, change.data));
    after.keys[key].erase(RegistrySnapshot::Fold(change.name));
  }
  RegistrySnapshot expected = before;
  if (change.what == Change::What::DeleteKey) expected.keys.erase(key);
  if (change.what == Change::What::DeleteValue) expected.keys[key].erase(RegistrySnapshot::Fold(change.name));
  if (change.what == Change::What::AddKey) expected.keys[key];
  if (change.what == Change::What::SetValue) expected.keys[key].erase(RegistrySnapshot::Fold(change.name));
  EXPECT_TRUE(after == expected) << RegistrySnapshot::Difference(after, expected) << "\n" << written;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFormatEdit, testing::ValuesIn(kEditCases), CaseNumber());

// ---------------------------------------------------------------------------
// What a file holds that Windows would not

struct BrokenCase {
  const char* what;
  std::string bytes;
  std::vector<std::size_t> reported;
};

const BrokenCase kBrokenCases[] = {
    {"a lone high surrogate in a value's line",
     Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Good]\r\n\"x\"=\"") +
         std::string("\x00\xD8", 2) + Utf16File("\"\r\n\"ok\"=\"y\"\r\n").substr(2),
     {4}},
    {"a lone low surrogate in a key's header",
     Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Good]\r\n\"ok\"=\"y\"\r\n[X") +
         std::string("\x00\xDC", 2) + Utf16File("]\r\n").substr(2),
     {5}},
    {"an odd number of bytes",
     Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Good]\r\n\"ok\"=\"y\"\r\n\"z\"") +
         std::string("=", 1),
     {5}},
};

class RegistryFormatBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(RegistryFormatBroken, CostsTheBrokenLineOnly) {
  const BrokenCase& c = GetParam();
  std::vector<LineReport> reports;
  auto doc = Read(c.bytes, &reports);
  std::vector<std::size_t> lines;
  for (const LineReport& r : reports) lines.push_back(r.line);
  EXPECT_EQ(lines, c.reported);
  EXPECT_EQ(ValueAt(*doc, {"HKLM", "Good"}, "ok"),
            std::make_pair(DWORD{REG_SZ}, Utf16LeBytes(std::u16string(u"y") + u'\0')));
  EXPECT_EQ(Render(*doc, Plan()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFormatBroken, testing::ValuesIn(kBrokenCases), CaseNumber());

// Keys as deep as Windows allows are read; a deeper one is an unreadable
// header, read without recursion however deep it is.
TEST(RegistryFormat, KeysDeeperThanWindowsAllowsAreRefused) {
  struct Case {
    const char* hive;
    std::size_t depth;
    bool read;
  };
  const Case cases[] = {{"HKEY_LOCAL_MACHINE", 510, true}, {"HKEY_LOCAL_MACHINE", 511, false},
                        {"HKEY_CURRENT_USER", 509, true},  {"HKEY_CURRENT_USER", 510, false},
                        {"HKEY_LOCAL_MACHINE", 100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hive << " " << c.depth);
    std::string header = std::string("[") + c.hive;
    std::vector<std::string> path = {c.hive};
    for (std::size_t i = 0; i < c.depth; ++i) {
      header += "\\k";
      path.push_back("k");
    }
    std::vector<LineReport> reports;
    auto doc = Read("Windows Registry Editor Version 5.00\n\n" + header + "]\n\"v\"=dword:1\n", &reports);
    EXPECT_EQ(reports.size(), c.read ? 0u : 1u);
    EXPECT_EQ(KeyAt(*doc, path) != kNone, c.read);
    EXPECT_EQ(KeyAt(*doc, {c.hive, "k"}) != kNone, c.read) << "nothing of a refused header is made";
  }
}

TEST(RegistryFormat, NamesLongerThanWindowsAllowsAreRefused) {
  const std::string key255(255, 'k'), key256(256, 'k'), key257(257, 'k');
  const std::string value16383(16383, 'v'), value16384(16384, 'v');
  std::vector<LineReport> reports;
  auto doc = Read("Windows Registry Editor Version 5.00\n\n"
                  "[HKLM\\" + key256 + "]\n\"" + value16383 + "\"=dword:1\n\"" + value16384 + "\"=dword:2\n"
                  "[HKLM\\" + key257 + "]\n",
                  &reports);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].line, 5u);
  EXPECT_EQ(reports[1].line, 6u);
  EXPECT_EQ(ValueAt(*doc, {"HKLM", key256}, value16383.c_str()).first, DWORD{REG_DWORD});
  EXPECT_EQ(KeyAt(*doc, {"HKLM", key257}), kNone);
}

// Many siblings: each found by its name among 100,000.
TEST(RegistryFormat, FindsEachOfManySiblings) {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  for (int i = 0; i < 100000; ++i) text += "[HKLM\\S\\K" + std::to_string(i) + "]\n\"V\"=dword:1\n";
  auto doc = Read(text);
  for (int i = 0; i < 100000; i += 997)
    EXPECT_NE(KeyAt(*doc, {"hklm", "s", "k" + std::to_string(i)}), kNone) << i;
  EXPECT_EQ(KeyAt(*doc, {"hklm", "s", "k100000"}), kNone);
  EXPECT_EQ(doc->tree->key(KeyAt(*doc, {"hklm", "s"})).children, 100000u);
}

}  // namespace
