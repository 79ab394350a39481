// AString, WString and WStringList: layout, construction, assignment, growth,
// search and the list's growth, on whatever task allocator the system has.
#include "osdep/TaskString.h"
#include "osdep/WStringList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::WStringList;
using Text = std::basic_string<WCHAR>;

Text TextOf(const WString& s) { return Text(s.begin(), s.end()); }

// The string's own invariants: the unit at end is 0, length <= capacity.
template <class S>
void ExpectWellFormed(const S& s) {
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_EQ(s.c_str()[s.length()], 0);
  EXPECT_LE(s.length(), s.capacity());
  EXPECT_EQ(s.end(), s.begin() + s.length());
}

TEST(TaskStringLayout, ThreePointersAndNothingElse) {
  static_assert(sizeof(AString) == 3 * sizeof(char*), "begin, end, limit");
  static_assert(sizeof(WString) == 3 * sizeof(WCHAR*), "begin, end, limit");
  static_assert(sizeof(WStringList) == 3 * sizeof(WString*), "begin, end, limit");
  static_assert(!std::is_polymorphic<WString>::value, "no virtual table");
  static_assert(WString::npos == 0xFFFFFFFFu, "npos is all bits set");
  static_assert(static_cast<std::int32_t>(AString::npos) == -1, "npos is minus one");
  // The three fields are the begin, end and limit pointers, in that order.
  const WString s(QV_W("abc"));
  WCHAR* const* fields = reinterpret_cast<WCHAR* const*>(&s);
  EXPECT_EQ(fields[0], s.begin());
  EXPECT_EQ(fields[1], s.end());
  EXPECT_EQ(fields[2], s.begin() + s.capacity());
}

TEST(TaskStringConstruction, EmptyStringsOwnATerminatedBlock) {
  const AString defaultNarrow;
  const AString nullNarrow(static_cast<const char*>(nullptr));
  const WString defaultWide;
  const WString nullWide(static_cast<const WCHAR*>(nullptr));
  for (const AString* s : {&defaultNarrow, &nullNarrow}) {
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(s->capacity(), 0u);
    EXPECT_STREQ(s->c_str(), "");
    ExpectWellFormed(*s);
  }
  for (const WString* s : {&defaultWide, &nullWide}) {
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(s->capacity(), 0u);
    EXPECT_TRUE(s->empty());
    ExpectWellFormed(*s);
  }
  // Two empty strings never share a block.
  EXPECT_NE(defaultWide.c_str(), nullWide.c_str());
}

TEST(TaskStringConstruction, EveryConstructorGivesCapacityEqualToLength) {
  const WCHAR units[] = QV_W("hello, world");
  const WString fromPointer(units);
  const WString copy(fromPointer);
  const WString repeated(5, WCHAR('z'));
  const WString range(units + 7, units + 12);
  const WString emptyRange(units, units);
  struct Case {
    const char* name;
    const WString* s;
    Text expected;
  } cases[] = {
      {"pointer", &fromPointer, QV_W("hello, world")},
      {"copy", &copy, QV_W("hello, world")},
      {"count and unit", &repeated, QV_W("zzzzz")},
      {"range", &range, QV_W("world")},
      {"empty range", &emptyRange, QV_W("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextOf(*c.s), c.expected);
    EXPECT_EQ(c.s->capacity(), c.s->length());
    ExpectWellFormed(*c.s);
  }
  EXPECT_NE(copy.c_str(), fromPointer.c_str());

  const AString narrow("narrow text");
  const AString narrowCopy(narrow);
  EXPECT_STREQ(narrowCopy.c_str(), "narrow text");
  EXPECT_EQ(narrowCopy.capacity(), 11u);
  EXPECT_NE(narrowCopy.c_str(), narrow.c_str());
}

TEST(TaskStringConstruction, CopyOfAGrownStringIsExact) {
  WString grown;
  grown.append(WString(QV_W("abc")));
  ASSERT_GT(grown.capacity(), grown.length());
  const WString copy(grown);
  EXPECT_EQ(copy.capacity(), 3u);
}

struct AssignmentCase {
  const char* name;
  WString::size_type capacity;  // of the target before
  WString::size_type length;    // of the assigned text
  WString::size_type expectedCapacity;
};

class TaskStringAssignment : public testing::TestWithParam<AssignmentCase> {};

// The block is kept while the capacity lies within [n, 2n]; otherwise it is
// reallocated to exactly n + 1 units.
TEST_P(TaskStringAssignment, KeepsOrResizesTheBlock) {
  const AssignmentCase& c = GetParam();
  WString target(c.capacity, WCHAR('x'));
  ASSERT_EQ(target.capacity(), c.capacity);
  const WString source(c.length, WCHAR('q'));
  target = source;
  EXPECT_EQ(target.capacity(), c.expectedCapacity);
  EXPECT_EQ(TextOf(target), Text(c.length, WCHAR('q')));
  ExpectWellFormed(target);
  EXPECT_NE(target.c_str(), source.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TaskStringAssignment,
    testing::Values(AssignmentCase{"shrinks_below_half", 10, 4, 4},
                    AssignmentCase{"keeps_at_half", 10, 5, 10},
                    AssignmentCase{"keeps_at_capacity", 10, 10, 10},
                    AssignmentCase{"grows_exactly", 10, 11, 11},
                    AssignmentCase{"empty_into_empty", 0, 0, 0},
                    AssignmentCase{"empty_into_one", 1, 0, 0},
                    AssignmentCase{"one_into_two", 2, 1, 2},
                    AssignmentCase{"one_into_three", 3, 1, 1},
                    AssignmentCase{"into_empty", 0, 7, 7}),
    [](const testing::TestParamInfo<AssignmentCase>& info) { return info.param.name; });

TEST(TaskStringAssignment, SelfAssignmentChangesNothing) {
  WString s;
  s.append(WString(QV_W("aaa")));
  ASSERT_EQ(s.capacity(), 6u);
  const WCHAR* block = s.c_str();
  s = s;
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(TextOf(s), QV_W("aaa"));
  EXPECT_EQ(s.capacity(), 6u);
}

TEST(TaskStringAssignment, NarrowStringsFollowTheSameRules) {
  AString target("0123456789");
  target = AString("abcd");
  EXPECT_EQ(target.capacity(), 4u);
  EXPECT_STREQ(target.c_str(), "abcd");
  AString wide("0123456789");
  wide = AString("abcde");
  EXPECT_EQ(wide.capacity(), 10u);
  EXPECT_STREQ(wide.c_str(), "abcde");
}

TEST(TaskStringAppend, DoublesTheNewLength) {
  WString s;
  s.append(WString(QV_W("abc")));
  EXPECT_EQ(TextOf(s), QV_W("abc"));
  EXPECT_EQ(s.capacity(), 6u);
  // Fits: no growth.
  const WCHAR* block = s.c_str();
  s.append(WString(QV_W("def")));
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s.capacity(), 6u);
  // One more unit: grows to twice the new length.
  s.append(1, WCHAR('g'));
  EXPECT_EQ(TextOf(s), QV_W("abcdefg"));
  EXPECT_EQ(s.capacity(), 14u);
  ExpectWellFormed(s);
}

TEST(TaskStringAppend, CountCopiesOfAUnit) {
  WString s(QV_W("ab"));
  s.append(3, WCHAR('-'));
  EXPECT_EQ(TextOf(s), QV_W("ab---"));
  EXPECT_EQ(s.capacity(), 10u);
  s.append(0, WCHAR('!'));
  EXPECT_EQ(TextOf(s), QV_W("ab---"));
  ExpectWellFormed(s);
}

TEST(TaskStringAppend, EmptyAppendKeepsTheBlock) {
  WString s(QV_W("abc"));
  const WCHAR* block = s.c_str();
  s.append(WString());
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s.capacity(), 3u);
}

TEST(TaskStringAppend, AStringToItself) {
  // Exact capacity, so that the append must grow (and may move) the block.
  for (const char* text : {"x", "abc", "a longer text that needs a bigger block"}) {
    SCOPED_TRACE(text);
    AString s(text);
    s.append(s);
    EXPECT_EQ(std::string(s.c_str()), std::string(text) + text);
    ExpectWellFormed(s);
  }
}

TEST(TaskStringAppend, AWStringToItselfRepeatedly) {
  WString s(QV_W("ab"));
  Text expected = QV_W("ab");
  for (int i = 0; i < 8; ++i) {
    s.append(s);
    expected += expected;
    ASSERT_EQ(TextOf(s), expected);
    ExpectWellFormed(s);
  }
  EXPECT_EQ(s.length(), 512u);
}

TEST(TaskStringAppend, ATailOfItself) {
  WString s(QV_W("abcdef"));
  s.append(s.begin() + 3, s.end());
  EXPECT_EQ(TextOf(s), QV_W("abcdefdef"));
  ExpectWellFormed(s);
}

TEST(TaskStringIndexing, ReadsAndWritesUnits) {
  WString s(QV_W("abc"));
  EXPECT_EQ(s[0], WCHAR('a'));
  s[1] = WCHAR('X');
  EXPECT_EQ(TextOf(s), QV_W("aXc"));
  Text walked;
  for (WCHAR unit : s) walked.push_back(unit);
  EXPECT_EQ(walked, QV_W("aXc"));
}

struct FindCase {
  const WCHAR* text;
  WCHAR ch;
  WString::size_type pos;
  WString::size_type expected;
};

TEST(TaskStringFind, Table) {
  const FindCase cases[] = {
      {QV_W("a\\b\\c"), WCHAR('\\'), 0, 1},
      {QV_W("a\\b\\c"), WCHAR('\\'), 1, 1},
      {QV_W("a\\b\\c"), WCHAR('\\'), 2, 3},
      {QV_W("a\\b\\c"), WCHAR('\\'), 4, WString::npos},
      {QV_W("a\\b\\c"), WCHAR('\\'), 5, WString::npos},
      {QV_W("a\\b\\c"), WCHAR('\\'), WString::npos, WString::npos},
      {QV_W("a\\b\\c"), WCHAR('z'), 0, WString::npos},
      {QV_W(""), WCHAR('a'), 0, WString::npos},
      {QV_W("abc"), WCHAR('c'), 2, 2},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " ch " << int(c.ch));
    EXPECT_EQ(WString(c.text).find(c.ch, c.pos), c.expected);
  }
}

TEST(TaskStringFind, PositionAtOrBeyondTheLengthReadsNothing) {
  // The terminator is overwritten so that a read past the text would match.
  WString s(QV_W("ab"));
  *s.end() = WCHAR('x');
  EXPECT_EQ(s.find(WCHAR('x'), 2), WString::npos);
  EXPECT_EQ(s.find(WCHAR('x'), 3), WString::npos);
  *s.end() = 0;
}

struct RfindCase {
  const WCHAR* text;
  const WCHAR* sub;
  WString::size_type pos;
  WString::size_type expected;
};

TEST(TaskStringRfind, Table) {
  const RfindCase cases[] = {
      {QV_W("a\\b\\c"), QV_W("\\"), WString::npos, 3},
      {QV_W("a\\b\\c"), QV_W("\\"), 3, 3},
      {QV_W("a\\b\\c"), QV_W("\\"), 2, 1},
      {QV_W("a\\b\\c"), QV_W("\\"), 0, WString::npos},
      {QV_W("abcabc"), QV_W("abc"), WString::npos, 3},
      {QV_W("abcabc"), QV_W("abc"), 2, 0},
      {QV_W("abcabc"), QV_W("abc"), 0, 0},
      {QV_W("abc"), QV_W(""), WString::npos, 3},
      {QV_W("abc"), QV_W(""), 1, 1},
      {QV_W(""), QV_W(""), WString::npos, 0},
      {QV_W("abc"), QV_W("abcd"), WString::npos, WString::npos},
      {QV_W("abc"), QV_W("x"), WString::npos, WString::npos},
      {QV_W("abc"), QV_W("abc"), WString::npos, 0},
  };
  for (const RfindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos);
    EXPECT_EQ(WString(c.text).rfind(WString(c.sub), c.pos), c.expected);
  }
}

struct SubstrCase {
  WString::size_type pos;
  WString::size_type count;
  const WCHAR* expected;
};

TEST(TaskStringSubstr, Table) {
  const WString s(QV_W("abcdef"));
  const SubstrCase cases[] = {
      {0, WString::npos, QV_W("abcdef")}, {2, WString::npos, QV_W("cdef")},
      {2, 2, QV_W("cd")},                 {2, 4, QV_W("cdef")},
      {2, 100, QV_W("cdef")},             {6, WString::npos, QV_W("")},
      {6, 0, QV_W("")},                   {0, 0, QV_W("")},
  };
  for (const SubstrCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " count " << c.count);
    const WString part = s.substr(c.pos, c.count);
    EXPECT_EQ(TextOf(part), c.expected);
    EXPECT_EQ(part.capacity(), part.length());
    ExpectWellFormed(part);
  }
}

TEST(TaskStringConcatenation, ExactBlockOfTheJointLength) {
  const WString a(QV_W("Network"));
  const WString b(QV_W(" page"));
  const WString joined = a + b;
  EXPECT_EQ(TextOf(joined), QV_W("Network page"));
  EXPECT_EQ(joined.capacity(), 12u);
  const WString withLiteral = a + QV_W("\\x");
  EXPECT_EQ(TextOf(withLiteral), QV_W("Network\\x"));
  EXPECT_EQ(withLiteral.capacity(), 9u);
  EXPECT_EQ(TextOf(WString() + WString()), QV_W(""));
  ExpectWellFormed(joined);
  // The operands are unchanged.
  EXPECT_EQ(TextOf(a), QV_W("Network"));
}

TEST(TaskStringComparison, ByUnits) {
  EXPECT_TRUE(WString(QV_W("abc")) == WString(QV_W("abc")));
  EXPECT_FALSE(WString(QV_W("abc")) == WString(QV_W("abd")));
  EXPECT_FALSE(WString(QV_W("abc")) == WString(QV_W("ab")));
  EXPECT_TRUE(WString(QV_W("abc")) != QV_W("ab"));
  EXPECT_TRUE(AString("x") == "x");
}

TEST(WStringList, EmptyListHasNoBlock) {
  const WStringList list;
  EXPECT_EQ(list.begin(), nullptr);
  EXPECT_EQ(list.end(), nullptr);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.capacity(), 0u);
  EXPECT_TRUE(list.empty());
}

TEST(WStringList, CapacitiesRunOneThreeSevenFifteen) {
  WStringList list;
  const WString::size_type expected[] = {1, 3, 3, 7, 7, 7, 7, 15, 15};
  std::vector<Text> texts;
  for (WString::size_type i = 0; i < 9; ++i) {
    const WString value(i + 1, WCHAR('a' + i));
    list.push_back(value);
    texts.push_back(TextOf(value));
    EXPECT_EQ(list.size(), i + 1);
    EXPECT_EQ(list.capacity(), expected[i]) << "after element " << i + 1;
    // Every element is an exact copy, in order.
    for (WString::size_type k = 0; k <= i; ++k) {
      EXPECT_EQ(TextOf(list[k]), texts[k]);
      EXPECT_EQ(list[k].capacity(), list[k].length());
    }
  }
  EXPECT_EQ(list.end() - list.begin(), 9);
}

TEST(WStringList, PushingAnElementOfItself) {
  WStringList list;
  list.push_back(WString(QV_W("first")));
  list.push_back(list[0]);  // at capacity: the list grows while copying it
  list.push_back(list[1]);
  ASSERT_EQ(list.size(), 3u);
  for (const WString& s : list) EXPECT_EQ(TextOf(s), QV_W("first"));
}

TEST(WStringList, ElementsAreIndependentCopies) {
  WString value(QV_W("abc"));
  WStringList list;
  list.push_back(value);
  value[0] = WCHAR('X');
  EXPECT_EQ(TextOf(list[0]), QV_W("abc"));
  EXPECT_NE(list[0].c_str(), value.c_str());
}

}  // namespace
