/*
 * Checks that Utf8Text replaces ill-formed bytes with U+FFFD and that its validity test agrees
 * with the repair.
 */
#include "card/utf8_text.h"

#include <gtest/gtest.h>

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Text, RepairsIllFormedSequencesOnePerMaximalSubpart) {
  struct Case {
    const char *name;
    std::string input, expected;
  };
  // A cut-off but so far correct start such as E2 82 becomes one replacement. In ED A0 80 the
  // second byte is already not allowed after ED, so each of the three bytes is replaced by itself.
  const Case cases[] = {
      {"well-formed text stays", "Ayşe €𝄞", "Ayşe €𝄞"},
      {"lone continuation byte", "a\x80z", "a" + kReplacement + "z"},
      {"truncated three-byte sequence is one subpart", "a\xE2\x82z", "a" + kReplacement + "z"},
      {"truncated at the end", "a\xF0\x9D\x84", "a" + kReplacement},
      {"overlong two-byte form", "\xC0\xAF", kReplacement + kReplacement},
      {"overlong three-byte form", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
      {"UTF-16 surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"invalid lead bytes", "\xFE\xFF", kReplacement + kReplacement},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Utf8Text::repaired(c.input), c.expected) << c.name;
    // Text is valid exactly when repairing would change nothing, which holds for the first row
    // alone.
    EXPECT_EQ(Utf8Text::valid(c.input), c.input == c.expected) << c.name;
  }
}

} // namespace
