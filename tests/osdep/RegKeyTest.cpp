// RegKey against a real registry: on Linux a registry file of the test's own
// (QV_REGISTRY), on Windows a key of the test's own below HKEY_CURRENT_USER,
// made and removed by the fixture. The test bodies are the same on both.
#include "osdep/RegKey.h"
#include "support/RegistryFolder.h"
#include "support/RegistryTree.h"

#include "osdep/Exception.h"
#include "platform/win32.h"
#include "support/Wine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::exception::InvalidArgument;
using qv::brel::exception::InvalidOperation;
using qv::brel::osdep::RegKey;
using qv::brel::osdep::WinError;
using Bytes = std::vector<BYTE>;

Bytes B(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out.push_back(static_cast<BYTE>(b));
  return out;
}
Bytes Text(const std::string& s, bool terminated = true) {
  Bytes out(s.begin(), s.end());
  if (terminated) out.push_back(0);
  return out;
}

// The registry the test works in, and the base path below which RegKey opens
// keys of hive 0 (HKEY_CURRENT_USER).
#if defined(_WIN32)
class TestRegistry {
 public:
  void setUp() {
    root_ = qv_test::TestKeyName();
    base_ = root_ + "\\";
  }
  void tearDown() { qv_test::DeleteRegistryTree(HKEY_CURRENT_USER, root_); }
  const std::string& base() const { return base_; }

 private:
  std::string root_;
  std::string base_;
};
#else
class TestRegistry {
 public:
  void setUp() { folder_.create("qv-regkey"); }
  void tearDown() { folder_.remove(); }
  const std::string& base() const { return base_; }

 private:
  qv_test::RegistryFolder folder_;
  std::string base_ = "Software\\QuorvaneTest\\";
};
#endif

class RegKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    registry_.setUp();
    base_ = WString(registry_.base().c_str());
  }
  void TearDown() override { registry_.tearDown(); }

  const WCHAR* base() const { return base_.c_str(); }

  // Stores a value in HKEY_CURRENT_USER\<base><subKey>, making the key.
  void put(const std::string& subKey, const char* name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (registry_.base() + subKey).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  bool exists(const std::string& subKey) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (registry_.base() + subKey).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  TestRegistry registry_;
  WString base_;
};

template <class E>
void ExpectThrownHere(const E& e) {
  EXPECT_STREQ(e.file, "osdep\\RegKey");
  EXPECT_GT(e.line, 0);
}

void ExpectWinError(const WinError& e, std::int32_t osError, std::int32_t errorCode) {
  EXPECT_EQ(e.osError(), osError);
  EXPECT_EQ(e.errorCode(), errorCode);
  ExpectThrownHere(e);
}

// ---------------------------------------------------------------------------
// Opening: the flags choose the access rights, seen in what the key allows.

struct OpenCase {
  const char* what;
  bool readOnly;
  bool create;
  bool keyExists;
  bool opens;     // otherwise WinError 2
  bool writable;  // the opened key takes values and sub-keys (0x2000F), or refuses them (0x20009)
};

class RegKeyOpen : public RegKeyTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(RegKeyOpen, OpensWithTheRightsTheFlagsAskFor) {
  const OpenCase& c = GetParam();
  if (c.keyExists) put("Open", "Kept", REG_DWORD, B({7, 0, 0, 0}));
  if (!c.opens) {
    try {
      RegKey key(0, WString(QV_W("Open")), c.readOnly, c.create, base());
      FAIL() << c.what << ": opened a missing key";
    } catch (const WinError& e) {
      ExpectWinError(e, 2, 7);
    }
    EXPECT_FALSE(exists("Open")) << "nothing is created without the create flag";
    return;
  }
  RegKey key(0, WString(QV_W("Open")), c.readOnly, c.create, base());
  ASSERT_NE(key.handle(), nullptr);
  EXPECT_TRUE(exists("Open"));
  if (c.keyExists) {
    EXPECT_EQ(key.getDWORD(WString(QV_W("Kept"))), 7u) << "an existing key keeps its values";
  }

  const BYTE data[] = {1, 0, 0, 0};
  const LONG set = RegSetValueExA(key.handle(), "Written", 0, REG_DWORD, data, sizeof data);
  HKEY child = nullptr;
  const LONG made = RegCreateKeyExA(key.handle(), "Child", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_READ, nullptr, &child, nullptr);
  if (child) RegCloseKey(child);
  if (c.writable) {
    EXPECT_EQ(set, ERROR_SUCCESS);
    EXPECT_EQ(made, ERROR_SUCCESS);
    EXPECT_EQ(key.getDWORD(WString(QV_W("Written"))), 1u);
  } else {
    EXPECT_EQ(set, ERROR_ACCESS_DENIED) << "opened read-only: no KEY_SET_VALUE";
    // A sub-key is created whatever rights the parent's handle carries: the
    // key's security decides, not the handle (as Windows documents it).
    EXPECT_EQ(made, ERROR_SUCCESS) << "opened read-only: no KEY_CREATE_SUB_KEY";
    EXPECT_TRUE(exists("Open\\Child"));
  }
  // Reading is allowed in every case (KEY_QUERY_VALUE).
  DWORD size = 0;
  EXPECT_NE(RegQueryValueExA(key.handle(), "Kept", nullptr, nullptr, nullptr, &size),
            ERROR_ACCESS_DENIED);
}

const OpenCase kOpenCases[] = {
    {"read-only, existing: 0x20009", true, false, true, true, false},
    {"read-write, existing: 0x2000F", false, false, true, true, true},
    {"read-only, missing", true, false, false, false, false},
    {"read-write, missing", false, false, false, false, false},
    {"create makes a missing key: 0x2000F", false, true, false, true, true},
    {"create ignores read-only: 0x2000F", true, true, false, true, true},
    {"create opens an existing key: 0x2000F", true, true, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegKeyOpen, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(RegKeyTest, KeyPathIsTheBasePathFollowedDirectlyByTheSubKey) {
  put("Common\\Installer", "V", REG_SZ, Text("found"));
  RegKey key(0, WString(QV_W("Common\\Installer")), true, false, base());
  EXPECT_TRUE(key.getString(WString(QV_W("V"))) == WString(QV_W("found")));
  // The base path is not followed by a backslash of RegKey's own.
  const WString withoutBackslash(base_.substr(0, base_.length() - 1));
  put("Sibling", "V", REG_SZ, Text("sibling"));
  RegKey sibling(0, WString(QV_W("\\Sibling")), true, false, withoutBackslash.c_str());
  EXPECT_TRUE(sibling.getString(WString(QV_W("V"))) == WString(QV_W("sibling")));
}

TEST_F(RegKeyTest, HiveCodeAboveThreeIsRefused) {
  try {
    RegKey key(4, WString(QV_W("Open")), true, false, base());
    FAIL() << "opened a key of hive 4";
  } catch (const InvalidArgument& e) {
    ExpectThrownHere(e);
  }
}

TEST_F(RegKeyTest, UnreachableMachineIsAWinError) {
  try {
    RegKey key(1, WString(QV_W("Open")), true, false, base(), QV_W("qv-no-such-machine"));
    FAIL() << "connected to a machine that does not exist";
  } catch (const WinError& e) {
    ExpectWinError(e, ERROR_BAD_NETPATH, 42);
  }
}

TEST(PlatformKind, IsTheNtFamily) { EXPECT_EQ(qv::brel::osdep::PlatformKind(), 2u); }

// ---------------------------------------------------------------------------
// Reading values

enum class Read { String, Dword };

struct ValueCase {
  const char* what;
  DWORD type;
  Bytes data;
  Read read;
  bool invalidOperation;
  const char* text;     // Read::String
  std::uint32_t value;  // Read::Dword
};

class RegKeyValue : public RegKeyTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(RegKeyValue, ReadsTheValueOrRefusesItsType) {
  const ValueCase& c = GetParam();
  put("Values", "Value", c.type, c.data);
  RegKey key(0, WString(QV_W("Values")), true, false, base());
  const WString name(QV_W("Value"));
  try {
    if (c.read == Read::String) {
      const WString text = key.getString(name);
      EXPECT_FALSE(c.invalidOperation) << c.what;
      EXPECT_TRUE(text == WString(c.text)) << c.what << ": " << AString(text).c_str();
      EXPECT_EQ(text.length(), WString(c.text).length());
    } else {
      const std::uint32_t value = key.getDWORD(name);
      EXPECT_FALSE(c.invalidOperation) << c.what;
      EXPECT_EQ(value, c.value) << c.what;
    }
  } catch (const InvalidOperation& e) {
    EXPECT_TRUE(c.invalidOperation) << c.what;
    ExpectThrownHere(e);
  }
}

const ValueCase kValueCases[] = {
    {"three letters with their terminator", REG_SZ, Text("abc"), Read::String, false, "abc", 0},
    {"three letters stored without terminator", REG_SZ, Text("abc", false), Read::String, false,
     "abc", 0},
    {"empty text", REG_SZ, Text(""), Read::String, false, "", 0},
    {"text up to its first zero", REG_SZ, Text(std::string("ab\0cd", 5)), Read::String, false,
     "ab", 0},
    {"expandable text as stored", REG_EXPAND_SZ, Text("%SystemRoot%\\x"), Read::String, false,
     "%SystemRoot%\\x", 0},
    {"string from a dword", REG_DWORD, B({1, 0, 0, 0}), Read::String, true, nullptr, 0},
    {"string from binary", REG_BINARY, Text("abc"), Read::String, true, nullptr, 0},
    {"string from a multi-string", REG_MULTI_SZ, Text(std::string("a\0b\0", 4)), Read::String,
     true, nullptr, 0},
    {"dword little-endian", REG_DWORD, B({0x78, 0x56, 0x34, 0x12}), Read::Dword, false, nullptr,
     0x12345678u},
    {"dword of all ones", REG_DWORD, B({0xFF, 0xFF, 0xFF, 0xFF}), Read::Dword, false, nullptr,
     0xFFFFFFFFu},
    {"dword of two bytes is zero-extended", REG_DWORD, B({0x34, 0x12}), Read::Dword, false,
     nullptr, 0x1234u},
    {"dword of one byte", REG_DWORD, B({0x7F}), Read::Dword, false, nullptr, 0x7Fu},
    {"dword of no byte", REG_DWORD, {}, Read::Dword, false, nullptr, 0u},
    {"dword of six bytes: the first four", REG_DWORD, B({1, 2, 3, 4, 5, 6}), Read::Dword, false,
     nullptr, 0x04030201u},
    {"dword from text", REG_SZ, Text("12"), Read::Dword, true, nullptr, 0},
    {"dword from binary of four bytes", REG_BINARY, B({1, 0, 0, 0}), Read::Dword, true, nullptr,
     0},
    {"dword from a big-endian dword", REG_DWORD_BIG_ENDIAN, B({0, 0, 0, 1}), Read::Dword, true,
     nullptr, 0},
    {"dword from a quad word", REG_QWORD, B({1, 0, 0, 0, 0, 0, 0, 0}), Read::Dword, true, nullptr,
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegKeyValue, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ValueCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(RegKeyTest, MissingValueIsWinErrorTwo) {
  put("Values", "Other", REG_DWORD, B({1, 0, 0, 0}));
  RegKey key(0, WString(QV_W("Values")), true, false, base());
  for (int read = 0; read < 2; ++read) {
    try {
      if (read == 0) {
        key.getString(WString(QV_W("Missing")));
      } else {
        key.getDWORD(WString(QV_W("Missing")));
      }
      FAIL() << "read a missing value";
    } catch (const WinError& e) {
      ExpectWinError(e, 2, 7);
    }
  }
}

TEST_F(RegKeyTest, ValueNamesAndDefaultValue) {
  put("Values", "", REG_SZ, Text("default"));
  put("Values", "MixedCase", REG_DWORD, B({9, 0, 0, 0}));
  RegKey key(0, WString(QV_W("VALUES")), true, false, base());
  EXPECT_TRUE(key.getString(WString()) == WString(QV_W("default")));
  EXPECT_EQ(key.getDWORD(WString(QV_W("mixedcase"))), 9u);
}

TEST_F(RegKeyTest, SeesAValueChangedSinceTheKeyWasOpened) {
  put("Values", "V", REG_DWORD, B({1, 0, 0, 0}));
  RegKey key(0, WString(QV_W("Values")), true, false, base());
  EXPECT_EQ(key.getDWORD(WString(QV_W("V"))), 1u);
  put("Values", "V", REG_SZ, Text("now text"));
  EXPECT_TRUE(key.getString(WString(QV_W("V"))) == WString(QV_W("now text")));
  EXPECT_THROW(key.getDWORD(WString(QV_W("V"))), InvalidOperation);
}

// ---------------------------------------------------------------------------
// Key and value names as Windows reads them (the registry functions that
// RegKey calls, below the test's base key)

struct NameCase {
  const char* what;
  std::string subKey;
  bool create;
  LONG status;
  const char* names;  // the key opened, checked by its value "V" (or made, when creating)
};

const NameCase kNameCases[] = {
    {"backslashes in a row count as one", "a\\\\b", false, ERROR_SUCCESS, "a\\b"},
    {"a trailing backslash is ignored", "a\\b\\", false, ERROR_SUCCESS, "a\\b"},
    {"trailing backslashes are ignored", "a\\b\\\\", false, ERROR_SUCCESS, "a\\b"},
    {"a key made through backslashes in a row", "c\\\\d", true, ERROR_SUCCESS, "c\\d"},
    {"a leading backslash is refused", "\\a\\b", false, ERROR_BAD_PATHNAME, nullptr},
    {"a leading backslash is refused when creating", "\\e", true, ERROR_BAD_PATHNAME, nullptr},
    {"a backslash alone is a leading backslash", "\\", false, ERROR_BAD_PATHNAME, nullptr},
    {"a key name of 256 characters", std::string(256, 'n'), true, ERROR_SUCCESS, ""},
    {"a key name of 257 characters", std::string(257, 'n'), true, ERROR_INVALID_PARAMETER, nullptr},
    {"opening a key name of 257 characters", std::string(257, 'n'), false, ERROR_INVALID_PARAMETER,
     nullptr},
};

class RegistryNames : public RegKeyTest, public testing::WithParamInterface<NameCase> {};

TEST_P(RegistryNames, AreReadAsWindowsReadsThem) {
  const NameCase& c = GetParam();
  put("a\\b", "V", REG_DWORD, B({7, 0, 0, 0}));
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, registry_.base().c_str(), 0, KEY_ALL_ACCESS, &root),
            ERROR_SUCCESS);
  HKEY key = nullptr;
  const LONG status =
      c.create ? RegCreateKeyExA(root, c.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr)
               : RegOpenKeyExA(root, c.subKey.c_str(), 0, KEY_READ, &key);
  EXPECT_EQ(status, c.status) << c.what;
  if (status == ERROR_SUCCESS && c.names && *c.names) {
    if (c.create) {
      EXPECT_TRUE(exists(c.names)) << c.what;
    } else {
      DWORD value = 0;
      DWORD size = sizeof value;
      EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(value, 7u) << c.what;
    }
  }
  if (key) RegCloseKey(key);
  RegCloseKey(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryNames, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(RegKeyTest, ValueNamesHoldAtMost16383Characters) {
  put("Values", "Other", REG_DWORD, B({1, 0, 0, 0}));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (registry_.base() + "Values").c_str(), 0, KEY_ALL_ACCESS,
                          &key),
            ERROR_SUCCESS);
  const BYTE one[] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueExA(key, std::string(16383, 'v').c_str(), 0, REG_DWORD, one, 4), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, std::string(16384, 'v').c_str(), 0, REG_DWORD, one, 4),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
  RegKey opened(0, WString(QV_W("Values")), true, false, base());
  EXPECT_EQ(opened.getDWORD(WString(std::string(16383, 'v').c_str())), 1u);
}

// Windows lets a key lie at most 512 levels below the registry's root;
// HKEY_CURRENT_USER is three of them (\REGISTRY\USER\<user>), and the test's
// base key two more. Made 32 levels a time, as Windows documents for one call.
TEST_F(RegKeyTest, KeysLieAtMostAsDeepAsWindowsAllows) {
  const std::size_t allowed = 512 - 3 - 2;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, registry_.base().c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::size_t depth = 0;
  while (depth < allowed) {
    const std::size_t step = allowed - depth < 32 ? allowed - depth : 32;
    std::string path = "d";
    for (std::size_t i = 1; i < step; ++i) path += "\\d";
    HKEY next = nullptr;
    ASSERT_EQ(RegCreateKeyExA(key, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &next, nullptr),
              ERROR_SUCCESS)
        << "at depth " << depth;
    RegCloseKey(key);
    key = next;
    depth += step;
  }
  HKEY deeper = nullptr;
  const LONG status = RegCreateKeyExA(key, "d", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, &deeper, nullptr);
  if (qv_test::RunningUnderWine()) {
    // Wine sets no limit to the depth of keys.
    EXPECT_EQ(status, ERROR_SUCCESS);
  } else {
    EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
  }
  if (deeper) RegCloseKey(deeper);
  RegCloseKey(key);
}

}  // namespace
