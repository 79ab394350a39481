// The registry's .reg format and its edits on their own, without a file or a
// handle (platform/linux/registry/format.h, edits.h): what a text is read as,
// that it is written back byte for byte, and that an edit changes only the
// lines it concerns.
#include "platform/linux/registry/edits.h"
#include "platform/linux/registry/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qv_platform_internal::registry;

Path PathOf(std::initializer_list<const char*> names) {
  Path path;
  for (const char* name : names) path.push_back(MakeName(name));
  return path;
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
  Document doc = Parse(kFile, reports);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line, 7u);
  EXPECT_TRUE(doc.crlf);
  EXPECT_FALSE(doc.version4);

  Key* key = Find(doc.root, PathOf({"HKEY_LOCAL_MACHINE", "software", "t"}));
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->values.size(), 3u);
  const Value* text = FindValue(*key, MakeName("TEXT"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(text->data, Utf16LeBytes(std::u16string(u"a \"b\"") + u'\0'));
  const Value* number = FindValue(*key, MakeName("number"));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->data, (Bytes{0x2a, 0, 0, 0}));
  const Value* byDefault = FindValue(*key, MakeName(""));
  ASSERT_NE(byDefault, nullptr);
  EXPECT_EQ(byDefault->type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(byDefault->data, (Bytes{1, 2, 3}));
  EXPECT_NE(Find(doc.root, PathOf({"HKEY_LOCAL_MACHINE", "Software", "T", "Child"})), nullptr);

  EXPECT_EQ(Serialize(doc), kFile);
}

TEST(RegistryFormat, EditsChangeOnlyTheLinesTheyConcern) {
  std::vector<LineReport> reports;
  Document doc = Parse(kFile, reports);
  const Path key = PathOf({"HKEY_LOCAL_MACHINE", "Software", "T"});
  SetValue(doc, key, MakeName("NUMBER"), REG_DWORD, Bytes{7, 0, 0, 0});
  DeleteValue(doc, key, MakeName(""));
  AddKey(doc, PathOf({"HKEY_LOCAL_MACHINE", "SOFTWARE", "t", "New"}));
  EXPECT_EQ(Serialize(doc),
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

TEST(RegistryFormat, UndecodableUtf16IsReadAsAnEmptyRegistryMarkedUndecodable) {
  std::vector<LineReport> reports;
  const Document doc = Parse(std::string("\xFF\xFE\x00\xD8", 4), reports);
  EXPECT_TRUE(doc.undecodable);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line, 1u);
  EXPECT_EQ(Serialize(doc), "Windows Registry Editor Version 5.00\n\n");
}

}  // namespace
