// qv_GetLocaleInfosA: several locale settings in one call, each answered as
// GetLocaleInfoA answers it, the environment read in one pass, the thread's
// last error left alone.
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace control = qv_platform_testing;

constexpr LCID kUser = LOCALE_USER_DEFAULT;
constexpr LCTYPE kDate = LOCALE_SSHORTDATE;
constexpr LCTYPE kTime = LOCALE_STIMEFORMAT;
constexpr LCTYPE kDecimal = LOCALE_SDECIMAL;

// One query's inputs and what came of it, its buffer filled with '@' first.
struct Asked {
  LCID locale;
  LCTYPE type;
  int size;           // -1: a negative size; the buffer holds 16 bytes
  bool buffer = true;  // false: no buffer
};

struct Answered {
  int length;
  DWORD error;
  std::string buffer;  // all 16 bytes
  bool operator==(const Answered& other) const {
    return length == other.length && error == other.error && buffer == other.buffer;
  }
};

std::ostream& operator<<(std::ostream& out, const Answered& a) {
  return out << "{" << a.length << ", " << a.error << ", \"" << a.buffer << "\"}";
}

// What GetLocaleInfoA answers for each, one call after the other.
std::vector<Answered> OneByOne(const std::vector<Asked>& asked) {
  std::vector<Answered> answers;
  for (const Asked& a : asked) {
    char buffer[16];
    std::memset(buffer, '@', sizeof buffer);
    SetLastError(0);
    const int length = GetLocaleInfoA(a.locale, a.type, a.buffer ? buffer : nullptr, a.size);
    answers.push_back({length, length > 0 ? 0 : GetLastError(), std::string(buffer, sizeof buffer)});
  }
  return answers;
}

// What qv_GetLocaleInfosA answers for all of them at once; the last error
// stays as it was.
std::vector<Answered> AllAtOnce(const std::vector<Asked>& asked) {
  std::vector<QV_LOCALE_QUERY> queries;
  std::vector<std::vector<char>> buffers(asked.size(), std::vector<char>(16, '@'));
  for (std::size_t i = 0; i < asked.size(); ++i)
    queries.push_back({asked[i].type, asked[i].buffer ? buffers[i].data() : nullptr, asked[i].size, -7, 99});
  SetLastError(0xdeadbeef);
  qv_GetLocaleInfosA(asked.empty() ? LOCALE_USER_DEFAULT : asked[0].locale, queries.data(),
                     static_cast<int>(queries.size()));
  EXPECT_EQ(0xdeadbeefu, GetLastError());
  std::vector<Answered> answers;
  for (std::size_t i = 0; i < asked.size(); ++i)
    answers.push_back({queries[i].length, queries[i].error, std::string(buffers[i].data(), 16)});
  return answers;
}

class LocaleQueries : public testing::Test {
 protected:
  void SetUp() override {
    control::ResetLocaleInfo();
    for (const char* name : {"QV_LOCALE_SSHORTDATE", "QV_LOCALE_STIMEFORMAT", "QV_LOCALE_SDECIMAL"})
      unsetenv(name);
  }
  void TearDown() override { SetUp(); }
};

// Every kind of query, alone and among others, under every source of a
// setting: the answers are GetLocaleInfoA's, query for query.
TEST_F(LocaleQueries, AnswersAreThoseOfGetLocaleInfoA) {
  const std::vector<std::vector<Asked>> batches = {
      {{kUser, kDate, 16}, {kUser, kTime, 16}, {kUser, kDecimal, 16}},
      {{LOCALE_SYSTEM_DEFAULT, kDecimal, 16}, {LOCALE_SYSTEM_DEFAULT, kDate | LOCALE_NOUSEROVERRIDE, 16}},
      {{kUser, kTime, 0}, {kUser, kDate, 3}, {kUser, kTime, 16}},
      {{kUser, 0x20, 16}, {kUser, kDate, -1}, {kUser, kDecimal, 16, false}},
      {{0x0407, kDate, 16}, {0x0407, kTime, 16}},
      {{kUser, kDate, 16}, {kUser, kDate, 16}},
      {},
  };
  enum class Source { Locale, Environment, Controls, Failures };
  for (Source source : {Source::Locale, Source::Environment, Source::Controls, Source::Failures}) {
    SCOPED_TRACE(static_cast<int>(source));
    SetUp();
    if (source != Source::Locale) {
      setenv("QV_LOCALE_SSHORTDATE", "d/M/yyyy", 1);
      setenv("QV_LOCALE_SDECIMAL", ",", 1);
    }
    if (source == Source::Controls || source == Source::Failures) {
      control::SetLocaleInfo(kTime, "H.mm");
      control::SetLocaleInfo(kDecimal, "");
    }
    if (source == Source::Failures) control::FailLocaleInfo(kDate, ERROR_ACCESS_DENIED);
    for (std::size_t b = 0; b < batches.size(); ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(OneByOne(batches[b]), AllAtOnce(batches[b]));
    }
  }
}

// The environment's entries as getenv reads them: the first entry of a name
// counts, a name is whole up to its '=', and entries that only start like
// one of the names are passed over.
TEST_F(LocaleQueries, TheEnvironmentAsGetenvReadsIt) {
  const std::vector<std::vector<const char*>> environments = {
      {"QV_LOCALE_SDECIMAL=,", "QV_LOCALE_SDECIMAL=.", nullptr},
      {"", "Q", "QV", "QV_LOCALE_", "QV_LOCALE_S", "QV_LOCALE_SDECIMAL", "QV_LOCALE_SDECIMALX=1",
       "QV_LOCALE_SDECIMAL==", "QV_LOCALE_STIMEFORMAT=", "qv_locale_sshortdate=x", nullptr},
      {"QV_REGISTRY=/r", "QV_LOCALE_STIMEFORMATX=y", "QV_LOCALE_SSHORTDATEx=z", "X=QV_LOCALE_SSHORTDATE=w",
       "QV_LOCALE_SSHORTDATE=yy", "QV_LOCALE_STIMEFORMAT=HH", "QV_LOCALE_SSHORTDATE=dd", nullptr},
      {nullptr},
  };
  char** const saved = environ;
  for (std::size_t e = 0; e < environments.size(); ++e) {
    SCOPED_TRACE(e);
    std::vector<std::string> texts(environments[e].begin(), environments[e].end() - 1);
    std::vector<char*> entries;
    for (std::string& text : texts) entries.push_back(&text[0]);
    entries.push_back(nullptr);
    environ = entries.data();
    char buffers[3][16];
    QV_LOCALE_QUERY queries[3] = {
        {kDate, buffers[0], 16, 0, 0}, {kTime, buffers[1], 16, 0, 0}, {kDecimal, buffers[2], 16, 0, 0}};
    qv_GetLocaleInfosA(LOCALE_USER_DEFAULT, queries, 3);
    // getenv's answer, or the C locale's picture when the name is not set.
    const char* names[3] = {"QV_LOCALE_SSHORTDATE", "QV_LOCALE_STIMEFORMAT", "QV_LOCALE_SDECIMAL"};
    const char* ofTheLocale[3] = {"MM/dd/yy", "HH:mm:ss", "."};
    std::string expected[3];
    for (int i = 0; i < 3; ++i) {
      const char* value = getenv(names[i]);
      expected[i] = value ? value : ofTheLocale[i];
    }
    environ = saved;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(static_cast<int>(expected[i].size()) + 1, queries[i].length);
      EXPECT_EQ(expected[i], queries[i].length > 0 ? buffers[i] : "<failed>");
    }
  }
  environ = saved;
  // With no environment at all, the C locale answers.
  environ = nullptr;
  char buffer[16];
  QV_LOCALE_QUERY query = {kDecimal, buffer, 16, 0, 0};
  qv_GetLocaleInfosA(LOCALE_USER_DEFAULT, &query, 1);
  environ = saved;
  EXPECT_EQ(2, query.length);
  EXPECT_STREQ(".", buffer);
}

}  // namespace
