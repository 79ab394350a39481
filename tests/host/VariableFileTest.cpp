// The variable file: what is read, what is refused (with file and line), what
// is written, and the command line of the program.
#include "HeldConfiguration.h"
#include "host/ReferenceConfiguration.h"
#include "host/program/HostOptions.h"
#include "host/program/VariableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qv::brel::AString;
using qv::host::HostOptions;
using qv::host::ReferenceConfiguration;
using qv::host::testing::Held;
using qv::host::UsageError;
using qv::host::UserAction;
using qv::host::VariableFile;
using qv::host::VariableFileError;

TEST(VariableFileTest, ReadsTheVariableSectionAndTypedProperties) {
  Held config;
  VariableFile::parse("; comment\r\n"
                      "# another\n"
                      "[Variable]\n"
                      "  Type =  12 \n"
                      "Array=YES\n"
                      "TypeName=Wave form\n"
                      "BufferingLocked=off\n"
                      "[Network]\n"
                      "UseBuffering=1\n"
                      "BuffSize=-4\n"
                      "[Real-Time Features]\n"
                      "[Custom]\n"
                      "Count=2147483647\n"
                      "Flag=False\n"
                      "Key:With:Colons=3",
                      "v.ini", *config);
  EXPECT_EQ(config->typeCode(), 12);
  EXPECT_TRUE(config->isArray());
  EXPECT_EQ(config->typeName(), std::optional<std::string>("Wave form"));
  EXPECT_FALSE(config->bufferingLocked());
  EXPECT_EQ(config->boolValue("Network:UseBuffering"), true);
  EXPECT_EQ(config->intValue("Network:BuffSize"), -4);
  EXPECT_EQ(config->intValue("Custom:Count"), 2147483647);
  EXPECT_EQ(config->boolValue("Custom:Flag"), false);
  EXPECT_EQ(config->intValue("Custom:Key:With:Colons"), 3);
  // Sections present answer also without keys; [Variable] is not a section of properties.
  EXPECT_TRUE(config->hasSection(AString("Real-Time Features")));
  EXPECT_TRUE(config->hasSection(AString("Network")));
  EXPECT_FALSE(config->hasSection(AString("Variable")));
  EXPECT_FALSE(config->hasSection(AString("Missing")));
}

TEST(VariableFileTest, CodesOutsideTheKnownRangeAreAccepted) {
  for (const char* code : {"15", "-1", "2147483647", "-2147483648"}) {
    Held config;
    VariableFile::parse(std::string("[Variable]\nType=") + code + "\n", "v.ini", *config);
    EXPECT_EQ(std::to_string(config->typeCode()), code);
  }
}

TEST(VariableFileTest, WithoutTypeNameTheHostHandsOutNull) {
  // Also an empty TypeName= is no type name.
  for (const char* text : {"[Variable]\nType=1\n", "[Variable]\nType=1\nTypeName=\n",
                           "[Variable]\nType=1\nTypeName =   \n"}) {
    SCOPED_TRACE(text);
    Held config;
    config->setTypeName("Old");
    VariableFile::parse(text, "v.ini", *config);
    EXPECT_FALSE(config->typeName().has_value());
  }
}

TEST(VariableFileTest, NamesMatchWithoutRegardToCase) {
  Held config;
  VariableFile::parse("[VARIABLE]\ntype=12\narray=Yes\ntypename=W\n"
                      "[network]\nusebuffering=true\nBUFFSIZE=4\n"
                      "[real-time features]\narraylength=3\n[custom]\nA=1\n[Custom]\nB=2\n",
                      "v.ini", *config);
  EXPECT_EQ(config->typeCode(), 12);
  EXPECT_TRUE(config->isArray());
  EXPECT_EQ(config->typeName(), std::optional<std::string>("W"));
  // The page's properties have the names the page asks for.
  EXPECT_EQ(config->boolValue("Network:UseBuffering"), true);
  EXPECT_EQ(config->intValue("Network:BuffSize"), 4);
  EXPECT_EQ(config->intValue("Real-Time Features:ArrayLength"), 3);
  // Another section keeps the name it was first written with.
  EXPECT_EQ(config->intValue("custom:A"), 1);
  EXPECT_EQ(config->intValue("custom:B"), 2);
}

TEST(VariableFileTest, AnUnknownKeyOfTheHostsSectionsIsReportedOnceWithItsLineAndNotUsed) {
  Held config;
  std::vector<std::string> warnings;
  VariableFile::parse("[Variable]\nType=1\nColour=red\n[Network]\nBufSize=8\nBuffSize=2\n"
                      "[Real-Time Features]\nLength=x\n[Custom]\nCount=5\n",
                      "v.ini", *config, &warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "v.ini:3: unknown key \"Colour\" in [Variable] is kept but not used",
                          "v.ini:5: unknown key \"BufSize\" in [Network] is kept but not used",
                          "v.ini:8: unknown key \"Length\" in [Real-Time Features] is kept but not used"}));
  EXPECT_FALSE(config->value("Network:BufSize").has_value());
  EXPECT_EQ(config->intValue("Network:BuffSize"), 2);
  // Every key of another section is a property, as before.
  EXPECT_EQ(config->intValue("Custom:Count"), 5);
}

// A value that fills a line is named by its beginning and its length.
TEST(VariableFileTest, AHugeValueIsNotEchoedWhole) {
  const std::string huge(100000, '7');
  for (const std::string& text :
       {"[Variable]\nType=" + huge + "\n", "[Variable]\nType=1\n[Network]\nBuffSize=" + huge + "\n",
        "[Variable]\nType=1\n" + huge + "\n", "[Variable]\nType=1\n[Custom]\nX" + huge + "=y\n"}) {
    Held config;
    try {
      VariableFile::parse(text, "v.ini", *config);
      FAIL() << "accepted";
    } catch (const VariableFileError& error) {
      const std::string message = error.what();
      EXPECT_LT(message.size(), 200u) << message.substr(0, 300);
      EXPECT_NE(message.find("(100"), std::string::npos) << message.substr(0, 300);
    }
  }
}

struct RefusedCase {
  const char* name;
  std::string text;
  const char* message;  // the whole message after "v.ini"
};

class RefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, NamesTheFileAndLineAndLeavesTheConfiguration) {
  const RefusedCase& c = GetParam();
  Held config;
  config->setDefaultType(4, true);
  config->putInt("Network:BuffSize", 77);
  try {
    VariableFile::parse(c.text, "v.ini", *config);
    FAIL() << "accepted";
  } catch (const VariableFileError& error) {
    EXPECT_EQ(std::string(error.what()), std::string("v.ini") + c.message);
  }
  EXPECT_EQ(config->typeCode(), 4);
  EXPECT_TRUE(config->isArray());
  EXPECT_EQ(config->intValue("Network:BuffSize"), 77);
  ASSERT_EQ(config->sections().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedTest,
    testing::Values(
        RefusedCase{"Empty", "", ": the file is empty"},
        RefusedCase{"OnlyBlanks", " \n\t\n", ": the file is empty"},
        RefusedCase{"NoVariableSection", "[Network]\nBuffSize=1\n", ": no [Variable] section"},
        RefusedCase{"OnlyComments", "; nothing\n", ": no [Variable] section"},
        RefusedCase{"NoType", "\n[Variable]\nArray=true\n", ":2: [Variable] has no Type"},
        RefusedCase{"TypeText", "[Variable]\nType=x\n", ":2: Type must be an integer, found \"x\""},
        RefusedCase{"TypeTooLarge", "[Variable]\nType=2147483648\n",
                    ":2: Type must be an integer, found \"2147483648\""},
        RefusedCase{"TypeFraction", "[Variable]\nType=3.5\n", ":2: Type must be an integer, found \"3.5\""},
        RefusedCase{"TypeEmpty", "[Variable]\nType=\n", ":2: Type must be an integer, found \"\""},
        RefusedCase{"ArrayWord", "[Variable]\nType=1\nArray=maybe\n",
                    ":3: Array must be true or false, found \"maybe\""},
        RefusedCase{"LockedNumber", "[Variable]\nType=1\nBufferingLocked=2\n",
                    ":3: BufferingLocked must be true or false, found \"2\""},
        RefusedCase{"DuplicateKeyInOtherCase", "[Variable]\nType=1\n[Network]\nBuffSize=1\n[network]\nbuffsize=2\n",
                    ":6: duplicate key \"buffsize\" in [Network]"},
        RefusedCase{"OddUtf16", std::string("\xFF\xFE[\0V\0a", 7), ": the file is UTF-16 of an odd length"},
        RefusedCase{"LoneSurrogate", std::string("\xFF\xFE[\0\x00\xD8]\0", 8),
                    ": the file is UTF-16 with a lone surrogate at byte 4"},
        RefusedCase{"BoolKeyNumber", "[Variable]\nType=1\n[Network]\nSingleWriter=5\n",
                    ":4: Network:SingleWriter must be true or false, found \"5\""},
        RefusedCase{"IntKeyWord", "[Variable]\nType=1\n[Network]\nElemSize=true\n",
                    ":4: Network:ElemSize must be a 32-bit integer, found \"true\""},
        RefusedCase{"IntKeyOverflow", "[Variable]\nType=1\n[Real-Time Features]\nArrayLength=99999999999\n",
                    ":4: Real-Time Features:ArrayLength must be a 32-bit integer, found \"99999999999\""},
        RefusedCase{"OtherKeyText", "[Variable]\nType=1\n[Custom]\nName=hello\n",
                    ":4: Custom:Name must be an integer, true or false, found \"hello\""},
        RefusedCase{"NoEquals", "[Variable]\nType=1\n[Network]\nBuffSize\n",
                    ":4: expected [Section] or Key=Value, found \"BuffSize\""},
        RefusedCase{"KeyOutsideSection", "Type=1\n[Variable]\n", ":1: key outside of any section"},
        RefusedCase{"EmptyKey", "[Variable]\n=1\n", ":2: empty key"},
        RefusedCase{"DuplicateKey", "[Variable]\nType=1\n[Network]\nBuffSize=1\n[Network]\nBuffSize=2\n",
                    ":6: duplicate key \"BuffSize\" in [Network]"},
        RefusedCase{"DuplicateType", "[Variable]\nType=1\nType=2\n", ":3: duplicate key \"Type\" in [Variable]"},
        RefusedCase{"OpenHeader", "[Variable]\nType=1\n[Network\n", ":3: section header without closing ]"},
        RefusedCase{"EmptyHeader", "[Variable]\nType=1\n[ ]\n", ":3: empty section name"},
        RefusedCase{"ColonHeader", "[Variable]\nType=1\n[A:B]\n", ":3: section name \"A:B\" holds a colon"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(VariableFileTest, ANulByteIsRefusedWithItsLine) {
  Held config;
  static const char kText[] = "[Variable]\nType=1\n[N]\nA=1\0\n";
  const std::string text(kText, sizeof kText - 1);
  EXPECT_THROW(
      {
        try {
          VariableFile::parse(text, "v.ini", *config);
        } catch (const VariableFileError& error) {
          EXPECT_EQ(std::string(error.what()), "v.ini:4: the line holds a NUL byte");
          throw;
        }
      },
      VariableFileError);
}

TEST(VariableFileTest, FormatReadsBackToTheSameConfiguration) {
  Held config;
  VariableFile::parse("[Variable]\nType=20\nArray=true\nTypeName=Odd\nBufferingLocked=true\n"
                      "[Network]\nUseBuffering=false\nBuffSize=9\n[Empty]\n[Custom]\nX=-1\n",
                      "v.ini", *config);
  const std::string text = VariableFile::format(*config);
  EXPECT_EQ(text,
            "[Variable]\nType=20\nArray=true\nTypeName=Odd\nBufferingLocked=true\n"
            "\n[Network]\nUseBuffering=false\nBuffSize=9\n\n[Empty]\n\n[Custom]\nX=-1\n");
  Held again;
  VariableFile::parse(text, "again.ini", *again);
  EXPECT_EQ(VariableFile::format(*again), text);
}

// ASCII text in an encoding, with its byte-order mark, made here by hand.
enum class Encoding { Utf8, Utf8WithMark, Utf16Le, Utf16Be };

std::string Encoded(const std::string& ascii, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8: return ascii;
    case Encoding::Utf8WithMark: return "\xEF\xBB\xBF" + ascii;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      const bool big = encoding == Encoding::Utf16Be;
      std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
      for (char c : ascii) {
        bytes += big ? '\0' : c;
        bytes += big ? c : '\0';
      }
      return bytes;
    }
  }
  return ascii;
}

const std::vector<std::pair<const char*, Encoding>> kEncodings = {
    {"UTF-8", Encoding::Utf8},
    {"UTF-8 with a byte-order mark", Encoding::Utf8WithMark},
    {"UTF-16LE", Encoding::Utf16Le},
    {"UTF-16BE", Encoding::Utf16Be}};

TEST(VariableFileTest, ReadsEachEncodingAndWritesItBackInItsOwn) {
  for (const auto& [name, encoding] : kEncodings) {
    for (const char* ending : {"\n", "\r\n"}) {
      SCOPED_TRACE(std::string(name) + (ending[0] == '\r' ? " CRLF" : " LF"));
      auto text = [&](const std::vector<std::string>& lines) {
        std::string joined;
        for (const std::string& line : lines) joined += line + ending;
        return joined;
      };
      const std::string before =
          text({"; kept", "[Variable]", "Type=12", "TypeName=Wave", "", "[Network]", "BuffSize=3"});
      Held config;
      VariableFile::parse(Encoded(before, encoding), "v.ini", *config);
      EXPECT_EQ(config->typeCode(), 12);
      EXPECT_EQ(config->typeName(), std::optional<std::string>("Wave"));
      EXPECT_EQ(config->intValue("Network:BuffSize"), 3);
      config->putInt("Network:BuffSize", 9);
      config->putInt("Network:PointsPerWaveform", 2);
      EXPECT_EQ(VariableFile::merge(Encoded(before, encoding), *config),
                Encoded(text({"; kept", "[Variable]", "Type=12", "TypeName=Wave", "", "[Network]",
                              "BuffSize=9", "PointsPerWaveform=2"}),
                        encoding));
    }
  }
}

struct MergeCase {
  const char* name;
  std::string before;
  std::function<void(ReferenceConfiguration&)> change;
  std::string after;
};

TEST(VariableFileTest, MergeChangesOnlyTheLinesWhoseValuesChanged) {
  const std::string commented =
      "# my variable\n[Variable]\nType = 3\nArray = yes\n\n; network settings\n[Network]\n"
      "UseBuffering = on   \nBuffSize=8\n\n; the end\n";
  const std::vector<MergeCase> cases = {
      {"nothing changed", commented, [](ReferenceConfiguration&) {}, commented},
      {"a value, with its spacing", commented,
       [](ReferenceConfiguration& c) { c.putBool("Network:UseBuffering", false); },
       "# my variable\n[Variable]\nType = 3\nArray = yes\n\n; network settings\n[Network]\n"
       "UseBuffering = false   \nBuffSize=8\n\n; the end\n"},
      {"a new key after the section's last", commented,
       [](ReferenceConfiguration& c) { c.putInt("Network:ElemSize", 1); },
       "# my variable\n[Variable]\nType = 3\nArray = yes\n\n; network settings\n[Network]\n"
       "UseBuffering = on   \nBuffSize=8\nElemSize=1\n\n; the end\n"},
      {"a new section at the end", commented,
       [](ReferenceConfiguration& c) { c.putInt("Logging:Level", 2); },
       commented + "\n[Logging]\nLevel=2\n"},
      {"the type", commented,
       [](ReferenceConfiguration& c) {
         c.setDefaultType(11, false);
         c.setTypeName("String");
       },
       "# my variable\n[Variable]\nType = 11\nArray = false\nTypeName=String\n\n; network settings\n"
       "[Network]\nUseBuffering = on   \nBuffSize=8\n\n; the end\n"},
      {"names in another case", "[variable]\ntype=3\n[NETWORK]\nbuffsize=8\n",
       [](ReferenceConfiguration& c) { c.putInt("Network:BuffSize", 9); },
       "[variable]\ntype=3\n[NETWORK]\nbuffsize=9\n"},
      {"a last line without its end", "[Variable]\r\nType=3\r\n[Network]\r\nBuffSize=8",
       [](ReferenceConfiguration& c) { c.putInt("Network:ElemSize", 4); },
       "[Variable]\r\nType=3\r\n[Network]\r\nBuffSize=8\r\nElemSize=4\r\n"},
      {"a section without keys", "[Variable]\nType=3\n[Network]\n; nothing yet\n",
       [](ReferenceConfiguration& c) { c.putInt("Network:BuffSize", 5); },
       "[Variable]\nType=3\n[Network]\nBuffSize=5\n; nothing yet\n"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Held config;
    VariableFile::parse(c.before, "v.ini", *config);
    c.change(*config);
    EXPECT_EQ(VariableFile::merge(c.before, *config), c.after);
  }
}

TEST(VariableFileTest, TheSampleIsANumericArrayWithBufferingOn) {
  Held config;
  VariableFile::loadSample(*config);
  EXPECT_EQ(config->typeCode(), 3);
  EXPECT_TRUE(config->isArray());
  EXPECT_FALSE(config->bufferingLocked());
  EXPECT_EQ(config->boolValue("Network:UseBuffering"), true);
}

// What tells one file from another on its volume (the inode, the file index);
// 0 when the file cannot be looked at.
std::uint64_t FileIdentity(const std::string& path) {
#if defined(_WIN32)
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  return ok ? (std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) : 0;
#else
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
#endif
}

class VariableFileWriteTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  QTemporaryDir folder;
};

TEST_F(VariableFileWriteTest, ReplacesTheFileByRenameAndLeavesNothingBeside) {
  const std::string path = folder.filePath(QStringLiteral("v.ini")).toStdString();
  {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Variable]\nType=1\n");
  }
  const std::uint64_t before = FileIdentity(path);
  ASSERT_NE(before, 0u);
  Held config;
  VariableFile::read(path, *config);
  config->putInt("Network:BuffSize", 12);
  VariableFile::write(path, *config);
  const std::uint64_t after = FileIdentity(path);
  ASSERT_NE(after, 0u);
  // A new file took the old one's name: a reader never saw it half-written.
  EXPECT_NE(before, after);
  Held back;
  VariableFile::read(path, *back);
  EXPECT_EQ(back->intValue("Network:BuffSize"), 12);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(VariableFileWriteTest, AFailedWriteNamesTheFile) {
  Held config;
  VariableFile::loadSample(*config);
  const std::string path = folder.filePath(QStringLiteral("gone/v.ini")).toStdString();
  try {
    VariableFile::write(path, *config);
    FAIL() << "written";
  } catch (const VariableFileError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("cannot write " + path, 0), 0u) << error.what();
  }
}

TEST_F(VariableFileWriteTest, WhatIsNoVariableFileIsNotReplaced) {
  Held config;
  VariableFile::loadSample(*config);
  const std::string path = folder.filePath(QStringLiteral("v.ini")).toStdString();
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("v.ini")));
  try {
    VariableFile::write(path, *config);
    FAIL() << "written";
  } catch (const VariableFileError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write " + path + ": it is a directory");
  }
  EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isDir());
}

TEST_F(VariableFileWriteTest, ReadingAFolderOrAMissingFileIsRefused) {
  Held config;
  EXPECT_THROW(VariableFile::read(folder.path().toStdString(), *config), VariableFileError);
  EXPECT_THROW(VariableFile::read(folder.filePath(QStringLiteral("none.ini")).toStdString(), *config),
               VariableFileError);
}

TEST(HostOptionsTest, ActionsKeepTheirOrder) {
  const HostOptions options = HostOptions::parse(
      {"--event-type", "12,array", "--set-buffering", "off", "--event-type", "-3", "--apply"});
  ASSERT_EQ(options.actions.size(), 3u);
  EXPECT_EQ(options.actions[0].kind, UserAction::Kind::TypeChange);
  EXPECT_EQ(options.actions[0].type.code, 12);
  EXPECT_TRUE(options.actions[0].type.isArray);
  EXPECT_EQ(options.actions[1].kind, UserAction::Kind::Buffering);
  EXPECT_FALSE(options.actions[1].bufferingOn);
  EXPECT_EQ(options.actions[2].type.code, -3);
  EXPECT_FALSE(options.actions[2].type.isArray);
  EXPECT_TRUE(options.apply);
  EXPECT_TRUE(options.headless());
}

TEST(HostOptionsTest, MalformedArgumentsAreRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {"--event-type", ""},        {"--event-type", "1,"},     {"--event-type", "1,array,x"},
      {"--event-type", "99999999999"}, {"--set-buffering", "yes"}, {"--screenshot", ""},
      {"--variable", ""},          {"--lang"},                 {"--apply", "--screenshot", "a.png"},
      {"extra"}};
  for (const auto& arguments : bad) {
    SCOPED_TRACE(arguments.front());
    EXPECT_THROW(HostOptions::parse(arguments), UsageError);
  }
}

}  // namespace
