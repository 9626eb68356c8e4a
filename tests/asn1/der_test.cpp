/*
 * Checks the DER reader and writer against tables of hexadecimal encodings. The reading tests go
 * from a single element at a position, through input that must be one element or a full list, to
 * the values of INTEGER and OBJECT IDENTIFIER nodes. The reencode tests turn indefinite lengths
 * into definite ones, and the encoding tests compare the writers with fixed bytes. In most tables
 * an expected value of nothing means that the call throws or that the node has no such value.
 */
#include "asn1/der.h"
#include "hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// `n` nested indefinite-length SEQUENCEs, the innermost one empty.
Bytes nestedIndefinite(int n) {
  Bytes out;
  // The openers come first and their end-of-contents pairs after them, four bytes per level: n = 2
  // gives 30 80 30 80 00 00 00 00.
  for (int i = 0; i < n; ++i) out.insert(out.end(), {0x30, 0x80});
  for (int i = 0; i < n; ++i) out.insert(out.end(), {0x00, 0x00});
  return out;
}

TEST(DerRead, ElementsAndPositions) {
  struct Case {
    const char *name;
    Bytes input;
    std::size_t at;
    std::optional<std::uint8_t> tag; // nothing: malformed
    Bytes content;
    std::size_t next;
  };
  // Four length octets are the most accepted: 84 00 00 00 01 means one byte of contents, so the
  // next position is 2 + 4 + 1 = 7. In the huge case the length is 4294967295 with one byte
  // present, which a 32-bit sum of position and length would wrap past.
  const Case cases[] = {
      {"empty sequence", hx("30 00"), 0, 0x30, {}, 2},
      {"short form", hx("04 02 AA BB"), 0, 0x04, hx("AA BB"), 4},
      {"non-minimal long form accepted", hx("04 81 01 AA"), 0, 0x04, hx("AA"), 4},
      {"four length octets", hx("04 84 00 00 00 01 AA"), 0, 0x04, hx("AA"), 7},
      {"reads at a later position", hx("05 00 02 01 07"), 2, 0x02, hx("07"), 5},
      {"stops at the element's end", hx("02 01 07 FF FF"), 0, 0x02, hx("07"), 3},
      {"high tag number octet taken as is", hx("1F 01 00"), 0, 0x1F, hx("00"), 3},
      {"indefinite length rejected", hx("04 80 AA 00 00"), 0, std::nullopt, {}, 0},
      {"five length octets rejected", hx("04 85 00 00 00 00 01 AA"), 0, std::nullopt, {}, 0},
      {"identifier without length", hx("30"), 0, std::nullopt, {}, 0},
      {"position at the end", hx("05 00"), 2, std::nullopt, {}, 0},
      {"position past the end", hx("05 00"), 7, std::nullopt, {}, 0},
      {"length octets cut off", hx("04 82 01"), 0, std::nullopt, {}, 0},
      {"contents past the end", hx("04 03 AA BB"), 0, std::nullopt, {}, 0},
      {"huge long-form length", hx("04 84 FF FF FF FF AA"), 0, std::nullopt, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t position = c.at;
    if (!c.tag) {
      EXPECT_THROW(DER::read(c.input, position), DER::DERError);
      EXPECT_EQ(position, c.at) << "position unchanged after a failure";
      continue;
    }
    const DER::Node node = DER::read(c.input, position);
    EXPECT_EQ(node.tag, *c.tag);
    EXPECT_EQ(Bytes(node.content().begin(), node.content().end()), c.content);
    // The raw bytes run from the identifier to the end of the contents, so for the read at
    // position 2 they are 02 01 07 and leave out the 05 00 before it.
    EXPECT_EQ(node.raw, Bytes(c.input.begin() + static_cast<long>(c.at), c.input.begin() + static_cast<long>(c.next)));
    EXPECT_EQ(position, c.next);
  }
}

TEST(DerParse, OneElementSpanningTheInput) {
  const DER::Node empty = DER::parse(hx("30 00"));
  EXPECT_EQ(empty.tag, 0x30);
  EXPECT_EQ(empty.raw, hx("30 00"));
  EXPECT_TRUE(empty.content().empty());
  EXPECT_THROW(DER::parse(hx("30 00 00")), DER::DERError) << "trailing byte";
  EXPECT_THROW(DER::parse(hx("30")), DER::DERError) << "no length octet";
  EXPECT_THROW(DER::parse(Bytes{}), DER::DERError) << "nothing";
}

TEST(DerParse, NodesAreIndependentCopies) {
  Bytes input = hx("30 03 02 01 05");
  const DER::Node node = DER::parse(input);
  // The size stays the same, so the buffer is overwritten in place; a node that still pointed into
  // it would now show EE bytes.
  input.assign(input.size(), 0xEE);
  EXPECT_EQ(node.raw, hx("30 03 02 01 05"));
  const auto children = DER::parseAll(node.content());
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].intValue(), 5);
  // Copying a node must carry its contents along: the copy of 02 01 05 still gives 05.
  const DER::Node copy = children[0];
  EXPECT_EQ(Bytes(copy.content().begin(), copy.content().end()), hx("05"));
}

TEST(DerParseAll, WholeListOrNothing) {
  EXPECT_TRUE(DER::parseAll(Bytes{}).empty());
  const auto two = DER::parseAll(hx("02 01 01 05 00"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].tag, 0x02);
  EXPECT_EQ(two[1].raw, DER::null);
  // The valid first element is not handed back when a later one fails, so a caller never works on
  // part of a list.
  EXPECT_THROW(DER::parseAll(hx("02 01 01 04 05 AA")), DER::DERError) << "good element then a truncated one";
  EXPECT_THROW(DER::parseAll(hx("02 01 01 00")), DER::DERError) << "one stray byte";
}

TEST(DerViews, IntValue) {
  struct Case {
    const char *name;
    Bytes input;
    std::optional<std::int64_t> value;
  };
  // The contents are read as an unsigned big-endian number: 00 80 is 0 * 256 + 128 = 128, and FF
  // is 255, not -1. The limit is eight octets of contents, counted with any leading zero, so nine
  // octets give nothing even though this value would fit.
  const Case cases[] = {
      {"zero", hx("02 01 00"), 0},
      {"one byte", hx("02 01 7F"), 127},
      {"sign octet kept out of the value", hx("02 02 00 80"), 128},
      {"no sign extension", hx("02 01 FF"), 255},
      {"empty contents", hx("02 00"), 0},
      {"eight bytes", hx("02 08 01 02 03 04 05 06 07 08"), 0x0102030405060708},
      {"nine bytes", hx("02 09 00 01 02 03 04 05 06 07 08"), std::nullopt},
      {"ENUMERATED is not INTEGER", hx("0A 01 01"), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DER::parse(c.input).intValue(), c.value);
  }
}

TEST(DerViews, OidString) {
  struct Case {
    const char *name;
    Bytes input;
    std::optional<std::string> text;
  };
  // The first byte holds two arcs as 40 * first + second: 55 is 85 = 2 * 40 + 5, and 2A is 42 = 1
  // * 40 + 2. Later arcs take seven bits per byte with the top bit set on all but the last, so 86
  // 48 is 6 * 128 + 72 = 840. A lone 86 promises another byte, and the arc is dropped without an
  // error.
  const Case cases[] = {
      {"common name", hx("06 03 55 04 03"), "2.5.4.3"},
      {"signedData", hx("06 09 2A 86 48 86 F7 0D 01 07 02"), "1.2.840.113549.1.7.2"},
      {"unfinished arc dropped", hx("06 02 2A 86"), "1.2"},
      {"first byte only", hx("06 01 2A"), "1.2"},
      {"empty contents", hx("06 00"), std::nullopt},
      {"not an OID", hx("04 03 55 04 03"), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DER::parse(c.input).oidString(), c.text);
  }
}

TEST(DerReencode, NormalisesIndefiniteLengths) {
  struct Case {
    const char *name;
    Bytes input;
    std::optional<Bytes> output; // nothing: malformed
  };
  // An inner change alters the lengths around it: the outer 81 07 covers seven bytes, the inner
  // sequence shrinks to the five bytes 30 03 02 01 05, and the outer length becomes 05. An element
  // with nothing to change keeps its bytes, even a non-minimal 81 03. In the row with the child
  // past its parent, the child needs four bytes and the parent has three; the input does hold the
  // fourth, so only the parent's own limit can catch it.
  const Case cases[] = {
      {"indefinite sequence", hx("30 80 02 01 05 00 00"), hx("30 03 02 01 05")},
      {"definite input unchanged", hx("30 03 02 01 05"), hx("30 03 02 01 05")},
      {"non-minimal length of an unchanged element kept", hx("30 81 03 02 01 05"), hx("30 81 03 02 01 05")},
      {"enclosing definite length rewritten", hx("30 81 07 30 80 02 01 05 00 00"), hx("30 05 30 03 02 01 05")},
      {"constructed octet string stays constructed", hx("24 80 04 01 AA 04 01 BB 00 00"),
       hx("24 06 04 01 AA 04 01 BB")},
      {"empty indefinite", hx("30 80 00 00"), hx("30 00")},
      {"primitive with indefinite length", hx("04 80 AA 00 00"), std::nullopt},
      {"missing end-of-contents", hx("30 80 02 01 05"), std::nullopt},
      {"end-of-contents cut in half", hx("30 80 02 01 05 00"), std::nullopt},
      {"child past its parent", hx("30 03 02 02 05 06"), std::nullopt},
      {"high tag number form", hx("3F 01 00"), std::nullopt},
      {"single byte", hx("30"), std::nullopt},
      {"five length octets", hx("04 85 00 00 00 00 01 AA"), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t position = 0;
    if (!c.output) {
      EXPECT_THROW(DER::reencode(c.input, position, 0), DER::DERError);
      continue;
    }
    EXPECT_EQ(DER::reencode(c.input, position, 0), *c.output);
    EXPECT_EQ(position, c.input.size());
  }
}

TEST(DerReencode, NestingLimit) {
  // Elements may nest 64 levels deep and no deeper.
  std::size_t position = 0;
  const Bytes deepest = DER::reencode(nestedIndefinite(64), position, 0);
  // Each level shrinks from four bytes to an identifier and one length octet, so 256 bytes become
  // 128. The outermost length covers the other 63 levels, 126 bytes, which still fits the short
  // form.
  EXPECT_EQ(deepest.size(), 2u * 64);
  EXPECT_EQ(deepest[1], 2 * 63);
  // The successful call moved the position to the end of its input. Without this reset the next
  // call could throw for starting there and not for the depth.
  position = 0;
  EXPECT_THROW(DER::reencode(nestedIndefinite(65), position, 0), DER::DERError);
}

TEST(DerEncode, Length) {
  // Lengths up to 127 take one octet. Above that the first octet is 80 plus the number of octets
  // that follow, as few as possible: 128 gives 81 80, and 65536 needs three, 83 01 00 00.
  const std::pair<std::size_t, Bytes> cases[] = {
      {0, hx("00")},         {127, hx("7F")},         {128, hx("81 80")},         {255, hx("81 FF")},
      {256, hx("82 01 00")}, {65535, hx("82 FF FF")}, {65536, hx("83 01 00 00")}, {16777216, hx("84 01 00 00 00")},
  };
  for (const auto &[value, octets] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(DER::length(value), octets);
  }
}

TEST(DerEncode, TlvAndSequence) {
  EXPECT_EQ(DER::tlv(0x04, hx("AA BB")), hx("04 02 AA BB"));
  // 200 bytes of contents need the long form 81 C8, so the header takes three bytes and the total
  // is 203.
  EXPECT_EQ(DER::tlv(0x04, Bytes(200, 0x11)).size(), 203u);
  EXPECT_EQ(DER::sequence({hx("02 01 01"), DER::null}), hx("30 05 02 01 01 05 00"));
  EXPECT_EQ(DER::sequence(std::vector<Bytes>{}), hx("30 00"));
  EXPECT_EQ(DER::null, hx("05 00"));
}

TEST(DerEncode, SetOrdering) {
  struct Case {
    const char *name;
    std::vector<Bytes> elements;
    Bytes expected;
  };
  // DER orders the elements of a SET by their encoded bytes, whatever order they were passed in.
  // The bytes compare as unsigned: as signed values 80 would be -128 and come before 7F.
  const Case cases[] = {
      {"lower first byte first", {hx("31 00"), hx("30 01 05")}, hx("31 05 30 01 05 31 00")},
      {"identical elements both kept", {hx("02 01 01"), hx("02 01 01")}, hx("31 06 02 01 01 02 01 01")},
      {"proper prefix first", {hx("04 02 AA BB"), hx("04 02 AA")}, hx("31 07 04 02 AA 04 02 AA BB")},
      {"unsigned comparison", {hx("04 01 80"), hx("04 01 7F")}, hx("31 06 04 01 7F 04 01 80")},
      {"length octet decides", {hx("30 1C"), hx("30 18")}, hx("31 04 30 18 30 1C")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DER::set(c.elements), c.expected);
  }
}

TEST(DerEncode, ObjectIdentifier) {
  // The first two arcs share a byte, so 2.16 becomes 2 * 40 + 16 = 96, or 60 in hexadecimal.
  const std::pair<const char *, Bytes> cases[] = {
      {"2.5.4.3", hx("06 03 55 04 03")},
      {"1.2.840.113549.1.7.2", hx("06 09 2A 86 48 86 F7 0D 01 07 02")},
      {"2.16.840.1.101.3.4.2.1", hx("06 09 60 86 48 01 65 03 04 02 01")},
      {"1.2.840.113549.1.9.16.2.47", hx("06 0B 2A 86 48 86 F7 0D 01 09 10 02 2F")},
      {"1..2.x.3", hx("06 02 2A 03")}, // empty and non-numeric pieces skipped
  };
  for (const auto &[text, encoding] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DER::oid(text), encoding);
    // Pieces dropped while encoding cannot come back: 06 02 2A 03 reads as 1.2.3. The string_view
    // makes the comparison go by text, since two const char pointers would compare by address.
    if (std::string_view(text) != "1..2.x.3") {
      EXPECT_EQ(DER::parse(encoding).oidString(), text) << "round trip";
    }
  }
}

TEST(DerEncode, Integers) {
  // A 00 goes in front when the top bit is set, because the INTEGER would otherwise read as
  // negative: 128 is 00 80, and the largest 64-bit value takes nine octets.
  const std::pair<std::uint64_t, Bytes> integers[] = {
      {0, hx("02 01 00")},      {1, hx("02 01 01")},      {127, hx("02 01 7F")},
      {128, hx("02 02 00 80")}, {256, hx("02 02 01 00")}, {0xFFFFFFFFFFFFFFFF, hx("02 09 00 FF FF FF FF FF FF FF FF")},
  };
  for (const auto &[value, encoding] : integers) {
    SCOPED_TRACE(value);
    EXPECT_EQ(DER::integer(value), encoding);
  }
  // Leading zeros are removed first and one is put back only if the top bit needs it: 00 00 80
  // becomes 80 and then 00 80. A magnitude that is empty or all zeros still gets one octet, since
  // an INTEGER may not be empty.
  const std::pair<Bytes, Bytes> magnitudes[] = {
      {hx("00 00 80"), hx("02 02 00 80")},    {Bytes{}, hx("02 01 00")},
      {hx("00 00"), hx("02 01 00")},          {hx("9A 12"), hx("02 03 00 9A 12")},
      {hx("00 9A 12"), hx("02 03 00 9A 12")}, // a serial stored with its sign octet comes out the same
      {hx("01 02"), hx("02 02 01 02")},
  };
  for (const auto &[magnitude, encoding] : magnitudes) {
    SCOPED_TRACE(::testing::PrintToString(magnitude));
    EXPECT_EQ(DER::unsignedInteger(magnitude), encoding);
  }
}

TEST(DerEncode, UtcTime) {
  const auto time = sys_days(std::chrono::year(2024) / 3 / 1) + 12h + 0min + 5s;
  // 17 is the UTCTime tag and 0D the 13 characters of YYMMDDHHMMSSZ. The year keeps two digits, so
  // 2024 becomes 24 and 1999 below becomes 99.
  const Bytes expected = cat({hx("17 0D"), asBytes("240301120005Z")});
  EXPECT_EQ(DER::utcTime(time), expected);
  // Rounding to the nearest second would give 06 here.
  EXPECT_EQ(DER::utcTime(time + 900ms), expected) << "fractions are cut";
  const auto y1999 = sys_days(std::chrono::year(1999) / 12 / 31) + 23h + 59min + 59s;
  EXPECT_EQ(DER::utcTime(y1999), cat({hx("17 0D"), asBytes("991231235959Z")}));
}

} // namespace
