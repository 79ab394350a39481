// qv-dialog-host run as a program: --apply on variable files compared with
// the expected configuration, and bad input refused without changing a file.
#include "ProgramRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qv::host::testing::DataFile;
using qv::host::testing::ProgramResult;
using qv::host::testing::ReadFile;
using qv::host::testing::RunProgram;

struct ApplyCase {
  const char* name;
  const char* input;  // empty: the built-in sample
  std::vector<const char*> actions;
  const char* expected;
};

class ApplyTest : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTest, PrintsTheAppliedConfiguration) {
  const ApplyCase& c = GetParam();
  QStringList arguments;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString copy;
  if (*c.input) {
    // A copy, so that the test proves --apply leaves the file alone.
    copy = folder.filePath(QString::fromUtf8(c.input));
    ASSERT_TRUE(QFile::copy(DataFile(QString::fromUtf8(c.input)), copy));
    arguments << QStringLiteral("--variable") << copy;
  }
  for (const char* action : c.actions) arguments << QString::fromUtf8(action);
  arguments << QStringLiteral("--apply");
  const std::string before = *c.input ? ReadFile(copy) : std::string();

  const ProgramResult result = RunProgram(arguments);
  ASSERT_FALSE(result.crashed) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, ReadFile(DataFile(QString::fromUtf8(c.expected))));
  // The page gave the type name back to the program's runtime, and only that.
  EXPECT_EQ(result.err.find("never given back"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("did not allocate"), std::string::npos) << result.err;
  if (*c.input) {
    EXPECT_EQ(ReadFile(copy), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ApplyTest,
    testing::Values(
        ApplyCase{"BuiltInSample", "", {}, "sample.expected.ini"},
        ApplyCase{"NumericArrayKeepsOtherSections", "numeric_array.ini", {},
                  "numeric_array.expected.ini"},
        ApplyCase{"LockedWritesOnlySingleWriter", "locked.ini", {}, "locked.expected.ini"},
        ApplyCase{"LockedIgnoresTheUsersClick", "locked.ini", {"--set-buffering", "off"},
                  "locked_toggle.expected.ini"},
        ApplyCase{"ToggleOnLoadsThePaneFromTheWorkingCopy", "string_buffering_off.ini",
                  {"--set-buffering", "on"}, "string_buffering_on.expected.ini"},
        ApplyCase{"ToggleOffWritesNoSizes", "waveform.ini", {"--set-buffering", "off"},
                  "waveform_buffering_off.expected.ini"},
        ApplyCase{"WaveformPointsAndZeroDatapointMinimum", "waveform.ini", {},
                  "waveform.expected.ini"},
        ApplyCase{"TypeChangeToWaveformArray", "numeric_array.ini", {"--event-type", "12,array"},
                  "numeric_array_to_waveform_array.expected.ini"},
        ApplyCase{"TypeChangeToString", "numeric_array.ini", {"--event-type", "11"},
                  "numeric_array_to_string.expected.ini"},
        ApplyCase{"TypeChangeKeepingThePane", "numeric_array.ini", {"--event-type", "5,array"},
                  "numeric_array_same_pane.expected.ini"},
        ApplyCase{"ArrayLengthRaisesTheElementCount", "realtime_minimum.ini", {},
                  "realtime_minimum.expected.ini"},
        ApplyCase{"NegativeArrayLengthBecomesTwo", "realtime_negative_length.ini", {},
                  "realtime_negative_length.expected.ini"},
        ApplyCase{"GenericInBytes", "generic.ini", {}, "generic.expected.ini"},
        ApplyCase{"StringArrayOnTheGenericPane", "string_array.ini", {},
                  "string_array.expected.ini"},
        ApplyCase{"NoBufferingKeys", "no_buffering_keys.ini", {}, "no_buffering_keys.expected.ini"},
        ApplyCase{"ToggleOnWithoutBufferSize", "no_buffering_keys.ini", {"--set-buffering", "on"},
                  "no_buffering_keys_on.expected.ini"},
        // The user's tick and the type change in either order: the pane of
        // the new type, filled from the stored sizes, and its terms written.
        ApplyCase{"TypeChangeThenTick", "numeric_array_off.ini",
                  {"--event-type", "12", "--set-buffering", "on"},
                  "numeric_array_off_to_waveform_then_on.expected.ini"},
        ApplyCase{"TickThenTypeChange", "numeric_array_off.ini",
                  {"--set-buffering", "on", "--event-type", "11"},
                  "numeric_array_off_on_then_string.expected.ini"},
        ApplyCase{"Utf8WithAByteOrderMark", "utf8_mark.ini", {}, "utf8_mark.expected.ini"},
        ApplyCase{"Utf16WithAByteOrderMark", "utf16.ini", {}, "utf16.expected.ini"},
        ApplyCase{"UnknownKeysAreNotUsed", "unknown_keys.ini", {}, "unknown_keys.expected.ini"}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

struct BadInputCase {
  const char* name;
  const char* file;      // in the data folder; empty: a file that does not exist
  const char* message;   // part of the one line on standard error
};

class BadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, IsRefusedWithOneMessageAndChangesNothing) {
  const BadInputCase& c = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(*c.file ? QString::fromUtf8(c.file) : QStringLiteral("missing.ini"));
  if (*c.file) {
    ASSERT_TRUE(QFile::copy(DataFile(QString::fromUtf8(c.file)), path));
  }
  const std::string before = *c.file ? ReadFile(path) : std::string();
  const QString picture = folder.filePath(QStringLiteral("dialog.png"));

  for (const QStringList& mode :
       {QStringList{QStringLiteral("--apply")}, QStringList{QStringLiteral("--screenshot"), picture},
        QStringList{QStringLiteral("--event-type"), QStringLiteral("11"), QStringLiteral("--apply")}}) {
    SCOPED_TRACE(mode.join(' ').toStdString());
    const ProgramResult result = RunProgram(QStringList{QStringLiteral("--variable"), path} + mode);
    ASSERT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("qv-dialog-host: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(path.toStdString()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(QFileInfo::exists(picture));
    if (*c.file) {
      EXPECT_EQ(ReadFile(path), before);
    } else {
      EXPECT_FALSE(QFileInfo::exists(path));
    }
    // Nothing else appeared beside the file (no temporary copy left behind).
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), *c.file ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    testing::Values(BadInputCase{"Missing", "", ": cannot open"},
                    BadInputCase{"Empty", "empty.ini", ": the file is empty"},
                    BadInputCase{"MalformedBool", "malformed_bool.ini",
                                 ":5: Network:UseBuffering must be true or false, found \"maybe\""},
                    BadInputCase{"LineWithoutValue", "malformed_line.ini",
                                 ":5: expected [Section] or Key=Value"},
                    BadInputCase{"TypeNotANumber", "malformed_type.ini",
                                 ":2: Type must be an integer, found \"three\""}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

struct UsageCase {
  const char* name;
  std::vector<const char*> arguments;
  const char* message;
};

class UsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, BadCommandLinesAreRefused) {
  const UsageCase& c = GetParam();
  QStringList arguments;
  for (const char* a : c.arguments) arguments << QString::fromUtf8(a);
  const ProgramResult result = RunProgram(arguments);
  ASSERT_FALSE(result.crashed);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageTest,
    testing::Values(
        UsageCase{"UnknownOption", {"--frobnicate"}, "unknown option --frobnicate"},
        UsageCase{"MissingValue", {"--variable"}, "--variable needs an argument"},
        UsageCase{"EventTypeNotANumber", {"--event-type", "x", "--apply"}, "the code must be an integer"},
        UsageCase{"EventTypeBadFlag", {"--event-type", "3,list", "--apply"}, "CODE or CODE,array"},
        UsageCase{"ApplyAndScreenshot", {"--apply", "--screenshot", "x.png"}, "cannot be combined"},
        UsageCase{"UnknownLanguage", {"--lang", "xx", "--apply"}, "no translation of the page for \"xx\""},
        UsageCase{"LanguageThatIsAPath", {"--lang", "../de", "--apply"}, "not a language"},
        UsageCase{"NoDisplay", {}, "no display"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(ProgramTest, UnknownKeysAreReportedOnceEachWithTheirLine) {
  const QString file = DataFile(QStringLiteral("unknown_keys.ini"));
  const ProgramResult result =
      RunProgram({QStringLiteral("--variable"), file, QStringLiteral("--event-type"),
                  QStringLiteral("12"), QStringLiteral("--apply")});
  ASSERT_FALSE(result.crashed);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string name = file.toStdString();
  EXPECT_EQ(result.err, "qv-dialog-host: " + name +
                            ":3: unknown key \"Colour\" in [Variable] is kept but not used\n"
                            "qv-dialog-host: " + name +
                            ":6: unknown key \"BufSize\" in [Network] is kept but not used\n");
}

TEST(ProgramTest, MissingPluginIsAFailureWithItsPath) {
  const ProgramResult result =
      RunProgram({QStringLiteral("--plugin"), QStringLiteral("/nonexistent/libpage.so"), QStringLiteral("--apply")});
  ASSERT_FALSE(result.crashed);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot load the page library /nonexistent/libpage.so"), std::string::npos)
      << result.err;
}

TEST(ProgramTest, ScreenshotSavesAPictureOfTheDialog) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString picture = folder.filePath(QStringLiteral("dialog.png"));
  const ProgramResult result = RunProgram({QStringLiteral("--screenshot"), picture});
  ASSERT_FALSE(result.crashed);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  QImage image(picture);
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 200);
  EXPECT_GT(image.height(), 100);
  EXPECT_EQ(result.out, "");
}

TEST(ProgramTest, ScreenshotToAnUnwritablePlaceFails) {
  const ProgramResult result =
      RunProgram({QStringLiteral("--screenshot"), QStringLiteral("/nonexistent/folder/dialog.png")});
  ASSERT_FALSE(result.crashed);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot save the picture"), std::string::npos) << result.err;
}

TEST(ProgramTest, HelpPrintsUsage) {
  const ProgramResult result = RunProgram({QStringLiteral("--help")});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.rfind("usage: qv-dialog-host", 0), 0u) << result.out;
}

}  // namespace

namespace {

// A computer whose registry asks release assertions to be logged (mode 2) or
// ignored (mode 0), with its application-data folder in a temporary folder.
// On Linux the program's registry file and common application-data folder
// are named in its environment. On Windows the program reads the system's
// registry: the settings and the installer's record of the folder are
// written to the local machine's hive (of the build's own Wine prefix) for
// the object's life; the tests that do so hold a resource lock.
class ReleaseAssertSettings {
 public:
  explicit ReleaseAssertSettings(unsigned mode) {
    QDir(folder_.path()).mkdir(QStringLiteral("appdata"));
#if defined(_WIN32)
    const DWORD value = mode;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(key, "ShowReleaseAsserts", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof value);
      RegCloseKey(key);
    }
    const std::string folder =
        QDir::toNativeSeparators(folder_.filePath(QStringLiteral("appdata"))).toStdString();
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(key, "QVPUBAPPDATADIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>(folder.size() + 1));
      RegCloseKey(key);
    }
#else
    QFile registry(folder_.filePath(QStringLiteral("registry.reg")));
    if (!registry.open(QIODevice::WriteOnly)) return;
    registry.write("Windows Registry Editor Version 5.00\n\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\n");
    registry.write(QStringLiteral("\"ShowReleaseAsserts\"=dword:%1\n")
                       .arg(mode, 8, 16, QLatin1Char('0'))
                       .toLatin1());
#endif
  }
  ~ReleaseAssertSettings() {
#if defined(_WIN32)
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kSettingsKey, "ShowReleaseAsserts");
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kInstallerKey, "QVPUBAPPDATADIR");
#endif
  }
  ReleaseAssertSettings(const ReleaseAssertSettings&) = delete;
  ReleaseAssertSettings& operator=(const ReleaseAssertSettings&) = delete;

  QStringList environment() const {
#if defined(_WIN32)
    return {};
#else
    return {QStringLiteral("QV_REGISTRY=") + folder_.filePath(QStringLiteral("registry.reg")),
            QStringLiteral("QV_COMMON_APPDATA=") + folder_.filePath(QStringLiteral("appdata"))};
#endif
  }
  // Every event log of the program below the application-data folder.
  QStringList logs() const {
    QStringList found;
    QDirIterator it(folder_.filePath(QStringLiteral("appdata")), {QStringLiteral("qv-dialog-host.html")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }

 private:
#if defined(_WIN32)
  static constexpr const char* kSettingsKey = "Software\\Quorvane\\Common\\Brel Shared";
  static constexpr const char* kInstallerKey = "Software\\Quorvane\\Common\\Installer";
#endif
  QTemporaryDir folder_;
};

struct UnknownCodeCase {
  const char* name;
  std::vector<const char*> arguments;
};

class UnknownCodeTest : public testing::TestWithParam<UnknownCodeCase> {};

TEST_P(UnknownCodeTest, WithModeTwoTheEntryIsLoggedAndTheDialogGoesOn) {
  ReleaseAssertSettings settings(2);
  QStringList arguments;
  for (const char* a : GetParam().arguments) arguments << QString::fromUtf8(a);
  const ProgramResult result = RunProgram(arguments, settings.environment());
  ASSERT_FALSE(result.crashed) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const QStringList logs = settings.logs();
  ASSERT_EQ(logs.size(), 1) << logs.join(' ').toStdString();
  const std::string log = ReadFile(logs.front());
  EXPECT_NE(log.find("Unexpected default type for variable configuration."), std::string::npos) << log;
  EXPECT_NE(log.find("NetworkPage"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UnknownCodeTest,
    testing::Values(UnknownCodeCase{"FromTheFile", {"--variable", QV_HOST_TEST_DATA "/unknown_code.ini", "--apply"}},
                    UnknownCodeCase{"FromATypeEvent", {"--event-type", "15", "--apply"}},
                    UnknownCodeCase{"NegativeFromATypeEvent", {"--event-type", "-1,array", "--apply"}}),
    [](const testing::TestParamInfo<UnknownCodeCase>& info) { return std::string(info.param.name); });

TEST(UnknownCodeTest, TheConfigurationIsAppliedFromThePaneShown) {
  ReleaseAssertSettings settings(2);
  const ProgramResult result = RunProgram(
      {QStringLiteral("--variable"), DataFile(QStringLiteral("unknown_code.ini")), QStringLiteral("--apply")},
      settings.environment());
  ASSERT_FALSE(result.crashed) << result.err;
  EXPECT_EQ(result.out, ReadFile(DataFile(QStringLiteral("unknown_code.expected.ini"))));
}

TEST(UnknownCodeTest, WithModeZeroNothingIsLogged) {
  ReleaseAssertSettings settings(0);
  const ProgramResult result = RunProgram(
      {QStringLiteral("--variable"), DataFile(QStringLiteral("unknown_code.ini")), QStringLiteral("--apply")},
      settings.environment());
  ASSERT_FALSE(result.crashed) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(settings.logs().isEmpty());
  EXPECT_EQ(result.out, ReadFile(DataFile(QStringLiteral("unknown_code.expected.ini"))));
}

}  // namespace
