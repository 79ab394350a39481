// MultiByteToWideChar and WideCharToMultiByte of the Linux layer: a table of
// conversions per code page, the replacement and best-fit characters, and the
// errors, called as a Windows program calls them (sentinel-filled buffers,
// guard units after them, the last error set to a sentinel first). Where
// Windows' answer is not what the documentation alone suggests, the rows are
// what the differential sweep (tests/sweep/) finds Windows answering under
// Wine; the sweep compares every unit and byte of each code page.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Wide = std::u16string;
constexpr DWORD kSentinel = 0xdeadbeef;
constexpr char16_t kWideFill = 0xBEEF;
constexpr char kNarrowFill = '\x5A';

// Converts with a measuring call and then a converting call into a buffer of
// exactly the measured size followed by guard units.
Wide Decode(UINT page, const std::string& bytes, DWORD flags = 0) {
  SetLastError(kSentinel);
  const int n = MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  EXPECT_GT(n, 0) << "last error " << GetLastError();
  if (n <= 0) return Wide();
  std::vector<char16_t> buffer(static_cast<std::size_t>(n) + 4, kWideFill);
  EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()),
                                buffer.data(), n),
            n);
  for (std::size_t i = static_cast<std::size_t>(n); i < buffer.size(); ++i)
    EXPECT_EQ(buffer[i], kWideFill) << "written past the end";
  EXPECT_EQ(GetLastError(), kSentinel) << "success leaves the last error alone";
  return Wide(buffer.data(), static_cast<std::size_t>(n));
}

std::string Encode(UINT page, const Wide& text, DWORD flags = 0) {
  SetLastError(kSentinel);
  const int n = WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  EXPECT_GT(n, 0) << "last error " << GetLastError();
  if (n <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(n) + 4, kNarrowFill);
  EXPECT_EQ(WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()),
                                buffer.data(), n, nullptr, nullptr),
            n);
  for (std::size_t i = static_cast<std::size_t>(n); i < buffer.size(); ++i)
    EXPECT_EQ(buffer[i], kNarrowFill) << "written past the end";
  EXPECT_EQ(GetLastError(), kSentinel);
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

struct Case {
  const char* name;
  UINT page;
  std::string bytes;
  Wide wide;
};

class ToWide : public testing::TestWithParam<Case> {};
class ToMultiByte : public testing::TestWithParam<Case> {};
class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(ToWide, Converts) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.page, c.bytes), c.wide);
}

TEST_P(ToMultiByte, Converts) {
  const Case& c = GetParam();
  EXPECT_EQ(Encode(c.page, c.wide), c.bytes);
}

TEST_P(RoundTrip, BothWays) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.page, c.bytes), c.wide);
  EXPECT_EQ(Encode(c.page, c.wide), c.bytes);
}

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Characters that each code page holds: both directions agree.
INSTANTIATE_TEST_SUITE_P(
    CodePages, RoundTrip,
    testing::Values(
        Case{"utf8_ascii", CP_UTF8, "plain", u"plain"},
        Case{"utf8_two_bytes", CP_UTF8, "caf\xC3\xA9", u"caf\u00E9"},
        Case{"utf8_three_bytes", CP_UTF8, "\xE2\x82\xAC", u"\u20AC"},
        Case{"utf8_four_bytes", CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
        Case{"utf8_byte_order_mark_kept", CP_UTF8, "\xEF\xBB\xBF" "a", u"\uFEFFa"},
        Case{"utf8_noncharacter", CP_UTF8, "\xEF\xBF\xBE", u"\uFFFE"},
        Case{"utf8_highest", CP_UTF8, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        Case{"utf8_nul", CP_UTF8, std::string("a\0b", 3), Wide(u"a\0b", 3)},
        Case{"cp1252_euro", 1252, "\x80", u"\u20AC"},
        Case{"cp1252_quotes", 1252, "\x91\x92\x93\x94", u"\u2018\u2019\u201C\u201D"},
        Case{"cp1252_latin1", 1252, "caf\xE9 \xFF", u"caf\u00E9 \u00FF"},
        Case{"cp1252_y_diaeresis", 1252, "\x9F", u"\u0178"},
        Case{"cp1252_undefined_bytes", 1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        Case{"ascii_plain", 20127, "Hello ~", u"Hello ~"},
        Case{"cp932_hiragana", 932, "\x82\xA0", u"\u3042"},
        Case{"cp932_kanji", 932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        Case{"cp932_backslash_and_tilde", 932, "\x5C\x7E", u"\\~"},
        Case{"cp932_fullwidth_tilde", 932, "\x81\x60", u"\uFF5E"},
        Case{"cp932_halfwidth_katakana", 932, "\xB1\xDF", u"\uFF71\uFF9F"},
        Case{"cp932_user_defined", 932, "\xF0\x40", u"\uE000"},
        Case{"cp932_single_bytes_outside_jis", 932, "\x80\xA0\xFD\xFE\xFF", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
        Case{"cp932_mixed", 932, "a\x82\xA0" "b", u"a\u3042b"}),
    CaseName);

// Input that is not valid in the code page: replacement characters.
INSTANTIATE_TEST_SUITE_P(
    InvalidInput, ToWide,
    testing::Values(
        Case{"utf8_stray_continuation", CP_UTF8, "a\x80" "b", u"a\uFFFDb"},
        Case{"utf8_truncated_at_end", CP_UTF8, "a\xC3", u"a\uFFFD"},
        Case{"utf8_truncated_three", CP_UTF8, "\xE2\x82" "a", u"\uFFFDa"},
        Case{"utf8_truncated_four", CP_UTF8, "\xF0\x9F\x98" "x", u"\uFFFDx"},
        Case{"utf8_overlong_two", CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
        // A lead byte and a next byte out of its range are one part, the
        // continuation bytes after them one part each.
        Case{"utf8_overlong_three", CP_UTF8, "\xE0\x80\xAF", u"\uFFFD\uFFFD"},
        Case{"utf8_surrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD"},
        Case{"utf8_above_unicode", CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        // A sequence cut short by the end of the text is one part with all
        // that is left of it, even bytes that are no continuation.
        Case{"utf8_cut_short_takes_the_rest", CP_UTF8, "a\xE0\x41", u"a\uFFFD"},
        Case{"utf8_four_cut_short", CP_UTF8, "\xF0\x90\x41", u"\uFFFD"},
        Case{"utf8_complete_length_keeps_the_rest", CP_UTF8, "\xE0\x41\x42", u"\uFFFDAB"},
        Case{"utf8_never_valid_bytes", CP_UTF8, "\xFE\xFF\xF5", u"\uFFFD\uFFFD\uFFFD"},
        Case{"utf8_lead_then_lead", CP_UTF8, "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        Case{"ascii_high_bit_dropped", 20127, "\xC1\xE9\xFF", u"Ai\u007F"},
        Case{"ascii_0x80_is_nul", 20127, "\x80", Wide(1, u'\0')},
        Case{"ascii_0xBF_is_the_default_character", 20127, "\xBF", u"?"},
        Case{"cp932_lone_lead_at_end", 932, "a\x81", u"a\u30FB"},
        // A lead byte takes any next byte but a terminator with it.
        Case{"cp932_lead_takes_the_next_byte", 932, "\x81\x20", u"\u30FB"},
        Case{"cp932_lead_before_terminator", 932, std::string("\x81\0", 2), Wide(u"\u30FB\0", 2)},
        Case{"cp932_unassigned_pair", 932, "\x85\x40" "a", u"\u30FBa"},
        Case{"cp932_unassigned_last_row", 932, "\xFC\xFC", u"\u30FB"}),
    CaseName);

// Characters that the code page cannot hold: best fit, else '?'; lone
// surrogates become U+FFFD in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Unrepresentable, ToMultiByte,
    testing::Values(
        Case{"utf8_lone_high_at_end", CP_UTF8, "a\xEF\xBF\xBD", u"a\xD800"},
        Case{"utf8_lone_low", CP_UTF8, "\xEF\xBF\xBD" "a", Wide{0xDC00, u'a'}},
        Case{"utf8_high_then_pair", CP_UTF8, "\xEF\xBF\xBD\xF0\x90\x80\x80", Wide{0xD800, 0xD800, 0xDC00}},
        Case{"ascii_accents_to_base", 20127, "cafe", u"caf\u00E9"},
        Case{"ascii_capitals", 20127, "AEINOUYC", u"\u00C0\u00C9\u00CE\u00D1\u00D5\u00DC\u00DD\u00C7"},
        Case{"ascii_stroke_letters", 20127, "OoLlDd", u"\u00D8\u00F8\u0141\u0142\u0110\u0111"},
        Case{"ascii_fullwidth", 20127, "AZaz09!~", u"\uFF21\uFF3A\uFF41\uFF5A\uFF10\uFF19\uFF01\uFF5E"},
        Case{"ascii_no_fit", 20127, "??", u"\u20AC\u4E00"},
        Case{"ascii_lone_surrogate", 20127, "?", Wide(1, 0xDFFF)},
        Case{"ascii_latin1_symbol", 20127, "$", u"\u00A4"},
        Case{"ascii_no_break_space", 20127, " ", u"\u00A0"},
        Case{"ascii_beyond_the_bmp", 20127, "??", u"\U0001F600"},
        Case{"cp1252_outside_latin1", 1252, "AlZ?", u"\u0100\u0142\u017B\u4E00"},
        Case{"cp1252_kelvin_sign", 1252, "K", u"\u212A"},
        Case{"cp1252_angstrom_sign", 1252, "\xC5", u"\u212B"},
        Case{"cp1252_d_with_stroke_to_eth", 1252, "\xD0", u"\u0110"},
        Case{"cp1252_no_fit_for_l_with_middle_dot", 1252, "?", u"\u013F"},
        Case{"cp1252_beyond_the_bmp", 1252, "a??", u"a\U0001F600"},
        Case{"cp1252_lone_then_pair", 1252, "???", Wide{0xD800, 0xD800, 0xDC00}},
        Case{"cp1252_c1_control_without_fit", 1252, "?", u"\u0080"},
        Case{"cp932_accent", 932, "e", u"\u00E9"},
        Case{"cp932_no_fit", 932, "?", u"\u0E01"},
        Case{"cp932_cent_to_full_width", 932, "\x81\x91", u"\u00A2"},
        Case{"cp932_yen_to_backslash", 932, "\x5C", u"\u00A5"},
        Case{"cp932_jis_wave_dash", 932, "?", u"\u301C"},
        Case{"cp932_jis_em_dash", 932, "?", u"\u2014"},
        Case{"cp932_beyond_the_bmp", 932, "??", u"\U0001F600"}),
    CaseName);

TEST(CodePages, AnsiCodePageFollowsQvAcp) {
  const char* old = std::getenv("QV_ACP");
  const std::string saved = old ? old : "";
  struct Choice {
    const char* value;
    UINT page;
    Wide euroSign;  // what the byte 0x80 means
  } choices[] = {{nullptr, CP_UTF8, u"\uFFFD"}, {"1252", 1252, u"\u20AC"},
                 {"20127", 20127, Wide(1, u'\0')}, {"932", 932, u"\u0080"},
                 {"437", CP_UTF8, u"\uFFFD"}};
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.value ? choice.value : "(unset)");
    if (choice.value) {
      setenv("QV_ACP", choice.value, 1);
    } else {
      unsetenv("QV_ACP");
    }
    EXPECT_EQ(GetACP(), choice.page);
    for (UINT alias : {CP_ACP, CP_OEMCP, CP_THREAD_ACP}) EXPECT_EQ(Decode(alias, "\x80"), choice.euroSign);
  }
  if (old) {
    setenv("QV_ACP", saved.c_str(), 1);
  } else {
    unsetenv("QV_ACP");
  }
}

TEST(CodePages, MinusOneCountsTheTerminator) {
  SetLastError(kSentinel);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, nullptr, 0), 4);
  char16_t wide[6] = {kWideFill, kWideFill, kWideFill, kWideFill, kWideFill, kWideFill};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, wide, 5), 4);
  EXPECT_EQ(Wide(wide, 4), Wide(u"ab\u00E9\0", 4));
  EXPECT_EQ(wide[4], kWideFill);

  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab\u00E9", -1, nullptr, 0, nullptr, nullptr), 5);
  char narrow[7] = "ZZZZZZ";
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab\u00E9", -1, narrow, 6, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(narrow, 5), std::string("ab\xC3\xA9\0", 5));
  EXPECT_EQ(narrow[5], 'Z');
  // The terminator alone.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "", -1, nullptr, 0), 1);
  EXPECT_EQ(GetLastError(), kSentinel);
}

// A buffer too small for the text: Windows writes the whole characters that
// fit, nothing past the buffer, and then fails.
TEST(CodePages, BufferTooSmallHoldsWhatFits) {
  for (UINT page : {UINT(CP_UTF8), 1252u, 20127u, 932u}) {
    SCOPED_TRACE(page);
    char16_t wide[4] = {kWideFill, kWideFill, kWideFill, kWideFill};
    SetLastError(kSentinel);
    EXPECT_EQ(MultiByteToWideChar(page, 0, "abcd", 4, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Wide(wide, 4), Wide({u'a', u'b', u'c', kWideFill}));

    char narrow[4] = {kNarrowFill, kNarrowFill, kNarrowFill, kNarrowFill};
    SetLastError(kSentinel);
    EXPECT_EQ(WideCharToMultiByte(page, 0, u"abcd", 4, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(narrow, 4), std::string("abc") + kNarrowFill);
  }
  const struct {
    const char* name;
    UINT page;
    Wide text;
    int capacity;
    std::string written;  // then fill bytes up to the capacity
  } cuts[] = {
      {"double_byte_character_not_halved", 932, u"a\u3042b", 2, "a"},
      {"double_byte_character_alone", 932, u"\u3042", 1, ""},
      {"utf8_sequence_not_halved", CP_UTF8, u"a\u00E9", 2, "a"},
      {"utf8_four_bytes_not_cut", CP_UTF8, u"ab\U0001F600", 5, "ab"},
      {"ansi_text", 1252, u"ab\u00E9c", 3, "ab\xE9"},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.name);
    std::string narrow(static_cast<std::size_t>(c.capacity) + 2, kNarrowFill);
    SetLastError(kSentinel);
    EXPECT_EQ(WideCharToMultiByte(c.page, 0, c.text.data(), static_cast<int>(c.text.size()), &narrow[0],
                                  c.capacity, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(narrow, c.written + std::string(narrow.size() - c.written.size(), kNarrowFill));
  }
  // A surrogate pair from one UTF-8 character is not halved either. (Wine
  // writes the high surrogate and answers success; the sweep's table of
  // departures holds why the layer does not.)
  char16_t wide[5] = {kWideFill, kWideFill, kWideFill, kWideFill, kWideFill};
  SetLastError(kSentinel);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xF0\x9F\x98\x80", 6, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Wide(wide, 5), Wide({u'a', u'b', kWideFill, kWideFill, kWideFill}));
}

// Any negative count, not only -1, takes the text up to its terminator.
TEST(CodePages, NegativeCountsTakeTheTerminatedText) {
  for (const int count : {-1, -2, -1000}) {
    SCOPED_TRACE(count);
    SetLastError(kSentinel);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", count, nullptr, 0), 3);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"ab", count, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(GetLastError(), kSentinel);
  }
}

struct BadCall {
  const char* name;
  UINT page;
  DWORD flags;
  const char* bytes;
  int count;
  bool withBuffer;
  int capacity;
  DWORD error;
};

// MB_PRECOMPOSED with UTF-8, MB_COMPOSITE and MB_USEGLYPHCHARS are refused as
// documented; Wine takes them (tests/sweep/departures.txt says why the layer
// keeps to the documentation there).
TEST(CodePages, RefusedMultiByteCalls) {
  const BadCall calls[] = {
      {"unknown_code_page", 12345, 0, "a", 1, false, 0, ERROR_INVALID_PARAMETER},
      {"mac_code_page", CP_MACCP, 0, "a", 1, false, 0, ERROR_INVALID_PARAMETER},
      {"code_page_1251", 1251, 0, "a", 1, false, 0, ERROR_INVALID_PARAMETER},
      {"null_input", CP_UTF8, 0, nullptr, 1, false, 0, ERROR_INVALID_PARAMETER},
      {"zero_count", CP_UTF8, 0, "a", 0, false, 0, ERROR_INVALID_PARAMETER},
      {"negative_capacity", CP_UTF8, 0, "a", 1, true, -1, ERROR_INVALID_PARAMETER},
      {"null_buffer_with_capacity", CP_UTF8, 0, "a", 1, false, 4, ERROR_INVALID_PARAMETER},
      {"unknown_flag", 1252, 0x10000, "a", 1, false, 0, ERROR_INVALID_FLAGS},
      {"precomposed_with_utf8", CP_UTF8, MB_PRECOMPOSED, "a", 1, false, 0, ERROR_INVALID_FLAGS},
      {"strict_invalid_utf8", CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, false, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict_broken_932", 932, MB_ERR_INVALID_CHARS, "\x81", 1, false, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict_ascii_default_character", 20127, MB_ERR_INVALID_CHARS, "\xBF", 1, false, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict_932_single_A0", 932, MB_ERR_INVALID_CHARS, "\xA0", 1, false, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict_932_single_FF", 932, MB_ERR_INVALID_CHARS, "\xFF", 1, false, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict_utf8_cut_short", CP_UTF8, MB_ERR_INVALID_CHARS, "\xE0\xA0", 2, false, 0,
       ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const BadCall& c : calls) {
    SCOPED_TRACE(c.name);
    char16_t buffer[4] = {kWideFill, kWideFill, kWideFill, kWideFill};
    SetLastError(kSentinel);
    EXPECT_EQ(MultiByteToWideChar(c.page, c.flags, c.bytes, c.count, c.withBuffer ? buffer : nullptr,
                                  c.capacity),
              0);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(buffer[0], kWideFill);
  }
}

TEST(CodePages, StrictInputThatIsValid) {
  EXPECT_EQ(Decode(CP_UTF8, "caf\xC3\xA9", MB_ERR_INVALID_CHARS), u"caf\u00E9");
  // Bytes that Windows maps although the standard tables leave them out.
  EXPECT_EQ(Decode(1252, "\x81", MB_ERR_INVALID_CHARS), u"\u0081");
  EXPECT_EQ(Decode(932, "\x80", MB_ERR_INVALID_CHARS | MB_PRECOMPOSED), u"\u0080");
  // US-ASCII's high bytes lose their high bit and count as valid.
  EXPECT_EQ(Decode(20127, "\xC1\xE9", MB_ERR_INVALID_CHARS), u"Ai");
}

// A default character, a used-default flag or WC_NO_BEST_FIT_CHARS with UTF-8,
// and WC_ERR_INVALID_CHARS with another code page, are refused as documented
// and as Windows is seen refusing them; Wine takes them
// (tests/sweep/departures.txt).
TEST(CodePages, RefusedWideCalls) {
  struct WideCall {
    const char* name;
    UINT page;
    DWORD flags;
    const char16_t* text;
    int count;
    const char* defaultChar;
    bool askUsedDefault;
    DWORD error;
  } calls[] = {
      {"unknown_code_page", 54321, 0, u"a", 1, nullptr, false, ERROR_INVALID_PARAMETER},
      {"null_input", 1252, 0, nullptr, 1, nullptr, false, ERROR_INVALID_PARAMETER},
      {"zero_count", 1252, 0, u"a", 0, nullptr, false, ERROR_INVALID_PARAMETER},
      {"utf8_default_char", CP_UTF8, 0, u"a", 1, "?", false, ERROR_INVALID_PARAMETER},
      {"utf8_used_default", CP_UTF8, 0, u"a", 1, nullptr, true, ERROR_INVALID_PARAMETER},
      {"utf8_no_best_fit", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, nullptr, false,
       ERROR_INVALID_FLAGS},
      {"strict_with_1252", 1252, WC_ERR_INVALID_CHARS, u"a", 1, nullptr, false, ERROR_INVALID_FLAGS},
      {"strict_lone_surrogate", CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, nullptr, false,
       ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const WideCall& c : calls) {
    SCOPED_TRACE(c.name);
    BOOL used = 7;
    SetLastError(kSentinel);
    EXPECT_EQ(WideCharToMultiByte(c.page, c.flags, c.text, c.count, nullptr, 0, c.defaultChar,
                                  c.askUsedDefault ? &used : nullptr),
              0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CodePages, DefaultCharacterAndItsReport) {
  char out[8] = {};
  BOOL used = 7;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u4E00", 2, out, 8, "*", &used), 2);
  EXPECT_EQ(std::string(out, 2), "a*");
  EXPECT_EQ(used, TRUE);

  used = 7;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"caf\u00E9", 4, out, 8, nullptr, &used), 4);
  EXPECT_EQ(used, FALSE);

  // A best-fit character is not the default character.
  used = 7;
  EXPECT_EQ(WideCharToMultiByte(20127, 0, u"\u00E9", 1, out, 8, nullptr, &used), 1);
  EXPECT_EQ(out[0], 'e');
  EXPECT_EQ(used, FALSE);

  // Without best fit, the default character stands in.
  used = 7;
  EXPECT_EQ(WideCharToMultiByte(20127, WC_NO_BEST_FIT_CHARS, u"\u00E9", 1, out, 8, nullptr, &used), 1);
  EXPECT_EQ(out[0], '?');
  EXPECT_EQ(used, TRUE);

  // An empty default text gives its terminator as the default character.
  used = 7;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u4E00", 1, out, 8, "", &used), 1);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(used, TRUE);

  // A double-byte default character in 932.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u0E01", 1, out, 8, "\x81\x45", nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "\x81\x45");
}

TEST(CodePages, LongTextCrossesChunks) {
  std::string bytes;
  Wide wide;
  for (int i = 0; i < 3000; ++i) {
    bytes += "\xE6\x97\xA5" "a\xFF";  // U+65E5, 'a', an invalid byte
    wide += u"\u65E5a\uFFFD";
  }
  EXPECT_EQ(Decode(CP_UTF8, bytes), wide);
  Wide japanese;
  std::string sjis;
  for (int i = 0; i < 2000; ++i) {
    japanese += u"\u3042\u00E9";
    sjis += "\x82\xA0" "e";
  }
  EXPECT_EQ(Encode(932, japanese), sjis);
}

}  // namespace
