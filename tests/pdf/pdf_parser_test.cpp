/*
 * Pins down the PDF syntax layer: text goes through PdfParser and the resulting PdfObject is
 * compared by kind and value. Helpers turn a string into its first object or into the message of
 * the PdfSyntaxError it raises, which lets the error cases sit in a table. Later tests use
 * PdfObject and PdfDict directly, for text encoding, integer conversion and the order of entries.
 */
#include "pdf/pdf_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads one object and ignores what follows it, so `12 -1 R` gives the integer 12 without an
// error.
PdfObject parse(std::string_view text) {
  PdfParser parser(asBytes(text));
  return parser.object();
}

// Success gives a fixed text instead of an empty string, so inputs that must parse can share a
// table with those that must fail.
std::string parseError(std::string_view text) {
  try {
    parse(text);
  } catch (const PdfSyntaxError &error) {
    return error.what();
  }
  return "(no error)";
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(PdfParser, NumbersAndReferences) {
  EXPECT_EQ(parse("12 0 R").asRef()->num, 12);
  EXPECT_EQ(*parse("12 -1 R").intValue(), 12);
  EXPECT_EQ(*parse("-3").intValue(), -3);
  EXPECT_EQ(*parse("+7").intValue(), 7);
  EXPECT_EQ(*parse("1 0 R%c\n").asRef(), (PdfRef{1, 0}));
  EXPECT_EQ(parse("9223372036854775808").kind(), PdfObject::Kind::real); // beyond 64 bits
  EXPECT_EQ(*parse(".5").asReal(), 0.5);
  EXPECT_EQ(*parse("-0.25").asReal(), -0.25);
  EXPECT_EQ(*parse("+1.5").asReal(), 1.5);

  // `n g obj` is not a reference: the parser stops right after the first integer.
  PdfParser parser(asBytes("12 0 obj"));
  EXPECT_EQ(*parser.object().intValue(), 12);
  EXPECT_EQ(parser.pos, 2u);
}

TEST(PdfParser, Keywords) {
  EXPECT_TRUE(*parse("true").asBool());
  EXPECT_FALSE(*parse(" false").asBool());
  EXPECT_TRUE(parse("null").isNull());
}

TEST(PdfParser, Containers) {
  // A key with no value before `>>` stays in the dictionary with a null value, so there is one
  // entry here.
  const PdfObject dict = parse("<< /A >>");
  ASSERT_EQ(dict.asDict()->entries.size(), 1u);
  EXPECT_TRUE(dict.asDict()->get("A")->isNull());

  // A repeated key keeps its first place but takes its last value: A 1, B 2, A 3 becomes A 3, B 2.
  const PdfObject repeated = parse("<</A 1/B 2 /A 3>>");
  ASSERT_EQ(repeated.asDict()->entries.size(), 2u);
  EXPECT_EQ(repeated.asDict()->entries[0].key, "A");
  EXPECT_EQ(*repeated.asDict()->entries[0].value.intValue(), 3);

  const PdfObject array = parse("[1 % note\n2]");
  ASSERT_EQ(array.asArray()->size(), 2u);
  EXPECT_EQ(*(*array.asArray())[1].intValue(), 2);

  // Tokens written without white space between them.
  const PdfObject compact = parse("<</A<</B/C>>/D[1 0 R(x)<41>]/E-1.2>>");
  const auto &items = *compact.asDict()->get("D")->asArray();
  EXPECT_EQ(items[0].asRef()->num, 1);
  EXPECT_EQ(*items[1].asString(), bytesOf("x"));
  EXPECT_EQ(*items[2].asString(), bytesOf("A"));
  EXPECT_TRUE(compact.asDict()->get("A")->asDict()->get("B")->isName("C"));
}

TEST(PdfParser, Nesting) {
  // 100 open arrays are still accepted and 101 are not. The input with 100000 must end in the same
  // error rather than exhaust the stack.
  EXPECT_EQ(parse(std::string(100, '[') + std::string(100, ']')).kind(), PdfObject::Kind::array);
  EXPECT_EQ(parseError(std::string(101, '[') + std::string(101, ']')), "nesting too deep");
  EXPECT_EQ(parseError(std::string(100000, '[')), "nesting too deep");
}

TEST(PdfParser, Strings) {
  struct Case {
    const char *input;
    std::string bytes;
  };
  // Octal escapes take at most three digits, so `\0618` is octal 061, the character 1, followed by
  // an 8. `\777` is 511 and keeps its low eight bits, 0xFF. A backslash before a line end removes
  // both, a plain CR or CRLF becomes LF, and an unknown escape such as `\q` loses only its
  // backslash. An odd hex digit is completed with 0: `<415>` is 41 50, or AP.
  const Case cases[] = {
      {"(a(b)c)", "a(b)c"},
      {"(a\\)b)", "a)b"},
      {"(\\101\\0618)", "A18"},
      {"(\\777)", "\xFF"},
      {"(\\1a)", "\x01"
                 "a"},
      {"(x\\\ny)", "xy"},
      {"(x\\\r\ny)", "xy"},
      {"(a\r\nb\rc\nd)", "a\nb\nc\nd"},
      {"(\\n\\r\\t\\b\\f\\\\\\q)", "\n\r\t\b\f\\q"},
      {"<48 65 6C6C 6F>", "Hello"},
      {"<415>", "AP"},
      {"<>", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(*parse(c.input).asString(), bytesOf(c.bytes)) << c.input;
}

TEST(PdfParser, Names) {
  EXPECT_EQ(*parse("/A#20B").asName(), "A B");
  // A `#` without two hex digits after it stands for itself.
  EXPECT_EQ(*parse("/A#2").asName(), "A#2");
  EXPECT_EQ(*parse("/").asName(), "");
  EXPECT_EQ(*parse("/#E9").asName(), "\xC3\xA9"); // Latin-1 é, held as UTF-8
}

TEST(PdfParser, Errors) {
  struct Case {
    std::string input;
    const char *what;
  };
  // For a bad word the position is the one after it: `abc` fails at 3, and two spaces with 26
  // letters at 28, though the message quotes just 20 letters. A stray delimiter is reported where
  // it stands, so `]` after two spaces is at 2.
  const Case cases[] = {
      {"abc", "unexpected token 'abc' at 3"},
      {"  abcdefghijklmnopqrstuvwxyz", "unexpected token 'abcdefghijklmnopqrst' at 28"},
      {"", "unexpected end"},
      {"  % only a comment", "unexpected end"},
      {"[1 ]", "(no error)"},
      {"  ]", "unexpected delimiter at 2"},
      {"{", "unexpected delimiter at 0"},
      {"[1 2", "unterminated array"},
      {"<</A 1", "unterminated dictionary"},
      {"<</A 1 >", "bad dictionary end"},
      {"<< 1 2 >>", "dictionary key"},
      {"(abc", "unterminated string"},
      {"(abc\\", "unterminated string"},
      {"<41", "unterminated hex string"},
      {"<4G>", "bad hex string"},
      {"+-5", "unexpected token '+-5' at 3"},
  };
  for (const auto &c : cases) EXPECT_EQ(parseError(c.input), c.what) << c.input;
}

TEST(PdfParser, WordsAndIntegers) {
  // The word `x7` fills positions 10 and 11, and the error names 12. The failed call has consumed
  // it, so the next word is already the empty one at the end of input.
  PdfParser parser(asBytes("  %c\r\n 42 x7 "));
  EXPECT_EQ(parser.integer(), 42);
  try {
    parser.integer();
    FAIL();
  } catch (const PdfSyntaxError &error) {
    EXPECT_STREQ(error.what(), "number expected at 12");
  }
  EXPECT_EQ(parser.word(), "");
}

TEST(PdfObject, TextStrings) {
  // Plain ASCII stays one byte per character. The other texts here, even the one with a tab,
  // become UTF-16BE behind the mark FE FF. U+1F600 lies beyond 16 bits and takes the surrogate
  // pair D83D DE00.
  EXPECT_EQ(*PdfObject::text("Ab").asString(), bytesOf("Ab"));
  EXPECT_EQ(*PdfObject::text("A\xC4\x9F").asString(), (Bytes{0xFE, 0xFF, 0x00, 0x41, 0x01, 0x1F}));
  EXPECT_EQ(*PdfObject::text("\xF0\x9F\x98\x80").asString(), (Bytes{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(*PdfObject::text("a\tb").asString(), (Bytes{0xFE, 0xFF, 0, 'a', 0, '\t', 0, 'b'}));

  const auto decoded = [](Bytes bytes) { return *PdfObject::string(std::move(bytes)).textValue(); };
  // The leading bytes choose the decoding: FE FF means UTF-16BE, EF BB BF means UTF-8, and without
  // a mark the byte E9 is é. What cannot be decoded becomes U+FFFD.
  EXPECT_EQ(decoded({0xFE, 0xFF, 0x00, 0x41, 0x01, 0x1F}), "A\xC4\x9F");
  EXPECT_EQ(decoded({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00}), "\xF0\x9F\x98\x80"); // odd byte ignored
  EXPECT_EQ(decoded({0xFE, 0xFF, 0xD8, 0x3D, 0x00, 0x41}), "\xEF\xBF\xBD"
                                                           "A"); // lone surrogate
  EXPECT_EQ(decoded({0xEF, 0xBB, 0xBF, 0x41, 0xFF}), "A\xEF\xBF\xBD");
  EXPECT_EQ(decoded({0xE9}), "\xC3\xA9");
  EXPECT_FALSE(PdfObject::name("x").textValue());
}

TEST(PdfObject, IntValue) {
  // Reals are cut toward zero, not rounded: 2.9 gives 2 and -7.9 gives -7. 1e15 is refused
  // although it would fit into 64 bits.
  EXPECT_EQ(PdfObject(2.9).intValue(), 2);
  EXPECT_EQ(PdfObject(-7.9).intValue(), -7);
  EXPECT_FALSE(PdfObject(1e15).intValue());
  EXPECT_FALSE(PdfObject(std::numeric_limits<double>::quiet_NaN()).intValue());
  EXPECT_FALSE(PdfObject(PdfRef{1, 0}).intValue());
}

TEST(PdfDict, SubscriptKeepsOrder) {
  // The initializer list follows the rule for repeated keys as well, leaving A 3, B 2. Removing a
  // key that is not there does nothing.
  PdfDict dict{{"A", 1}, {"B", 2}, {"A", 3}};
  ASSERT_EQ(dict.entries.size(), 2u);
  EXPECT_EQ(*dict.get("A")->intValue(), 3);
  dict.set("C", 4);
  dict.remove("A");
  dict.remove("Z");
  ASSERT_EQ(dict.entries.size(), 2u);
  EXPECT_EQ(dict.entries[0].key, "B");
  EXPECT_EQ(dict.entries[1].key, "C");
  EXPECT_EQ(dict.get("A"), nullptr);
}

} // namespace
