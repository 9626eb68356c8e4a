/*
 * Pins the exact bytes the PDF writer produces for objects, names, numbers and streams. Most
 * object cases make a round trip: PdfParser reads PDF syntax and PdfWriter writes the object back,
 * so a mismatch there can come from either side. Numbers and streams are built directly, without
 * the parser.
 */
#include "pdf/pdf_parser.h"
#include "pdf/pdf_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string written(std::string_view syntax) {
  PdfParser parser(asBytes(syntax));
  return std::string(asText(PdfWriter::write(parser.object())));
}

TEST(PdfWriter, Objects) {
  struct Case {
    const char *syntax;
    const char *bytes;
  };
  // C++ doubles each backslash here: "(\\n)" is the PDF escape for the single byte 0A, which comes
  // back in hexadecimal, while parentheses and backslashes stay in a literal string with escapes.
  const Case cases[] = {
      {"<< /A [1 2.5 (x)] /B null >>", "<</A [1 2.5 (x)] /B null >>"},
      {"[]", "[]"},
      {"<<>>", "<<>>"},
      {"[true false -3 12 0 R]", "[true false -3 12 0 R]"},
      {"(a\\(b\\)\\\\)", "(a\\(b\\)\\\\)"},
      {"(\\n)", "<0A>"},
      {"<FEFF0041>", "<FEFF0041>"},
      {"/Adobe.PPKLite", "/Adobe.PPKLite"},
      {"/A#20B", "/A#20B"},
      {"/a#23b", "/a#23b"},
      {"/#E9", "/#E9"},
      {"/x#2F#28#5B", "/x#2F#28#5B"},
  };
  for (const auto &c : cases) EXPECT_EQ(written(c.syntax), c.bytes) << c.syntax;
  EXPECT_EQ(PdfWriter::name("\xC4\xB0"), "/#C4#B0"); // U+0130 above U+00FF: its UTF-8 bytes
  // C3 A9 is the UTF-8 form of U+00E9, which fits in one byte and so becomes #E9, not two escapes.
  EXPECT_EQ(PdfWriter::name("\xC3\xA9"), "/#E9");
  EXPECT_EQ(asText(PdfWriter::write(PdfStream{{}, bytesOf("x")})), "null");
}

TEST(PdfWriter, NumberFormat) {
  // At most three decimals, without trailing zeros or an exponent: 2.9999 rounds to 3.000 and is
  // written as 3. A negative that rounds to zero loses its sign.
  const std::pair<double, std::string> cases[] = {
      {268, "268"},
      {0.0, "0"},
      {-0.0, "0"},
      {-2.0, "-2"},
      {150.0, "150"},
      {12.5, "12.5"},
      {1.0 / 3, "0.333"},
      {2.9999, "3"},
      {36.1254, "36.125"},
      {-0.0004, "0"},
      {0.5, "0.5"},
      {65.52, "65.52"},
      {1e12, "1000000000000"},
      {1e20, "100000000000000000000"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {-17.3604, "-17.36"},
  };
  for (const auto &[value, text] : cases) EXPECT_EQ(PdfStamp::n(value), text) << value;
}

TEST(PdfWriter, StreamObjects) {
  // The wrong Length of 99 is replaced by the real size, 3, and keeps its place in the dictionary.
  const Bytes plain = PdfWriter::streamObject(PdfDict{{"Length", 99}, {"A", 1}}, asBytes("abc"));
  EXPECT_EQ(asText(plain), "<</Length 3 /A 1 >>\nstream\nabc\nendstream");

  const Bytes compressed = PdfWriter::flateObject(PdfDict{{"Type", PdfObject::name("XObject")}}, asBytes("q Q"));
  // Only the first 40 characters are compared, which stops before the compressed length and data.
  EXPECT_EQ(asText(compressed).substr(0, 40), "<</Type /XObject /Filter /FlateDecode /L");
}

} // namespace
