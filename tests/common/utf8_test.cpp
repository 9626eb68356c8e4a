/*
 * Checks that decoding UTF-8 to scalars and repairing a text agree, on valid, malformed and
 * truncated input.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, ScalarsReplaceEachByteThatBeginsNoValidSequence) {
  struct Case {
    const char *name;
    std::string_view text;
    std::u32string scalars;
  };
  // A broken sequence gives one U+FFFD for each of its bytes, so a cut-off E2 82 gives two. The
  // literal before "A" is split because \x82A would be read as a single escape.
  const Case cases[] = {
      {"empty", "", U""},
      {"ASCII", "Ab~", U"Ab~"},
      {"two, three and four bytes", "\xC4\xB0\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u0130\u20AC\U0001F600"},
      {"lone continuation byte", "a\x80z", U"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at the end", "x\xE2\x82", U"x\uFFFD\uFFFD"},
      {"broken by ASCII",
       "\xE2\x82"
       "A",
       U"\uFFFD\uFFFDA"},
      {"bytes that never begin a sequence", "\xFE\xFF", U"\uFFFD\uFFFD"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(utf8Scalars(c.text), c.scalars) << c.name;
    // The repair of the same text is the UTF-8 of those scalars.
    std::string encoded;
    // Each U+FFFD becomes the three bytes EF BF BD here.
    for (const char32_t scalar : c.scalars) appendUtf8(encoded, scalar);
    EXPECT_EQ(utf8Text(asBytes(c.text)), encoded) << c.name;
  }
}

} // namespace
