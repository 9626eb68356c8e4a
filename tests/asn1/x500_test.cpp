/*
 * Checks how X.500 names and serial numbers are turned into text. The tests build up from single
 * string values, through whole names in .NET style, to the common name, which falls back on that
 * style when there is none. Damaged characters are replaced inside the text, but damaged DER
 * structure throws DER::DERError. The serial tests need a whole certificate, since decimalSerial
 * finds the number itself.
 */
#include "asn1/x500.h"
#include "cert_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace CertBuilder;

TEST(X500String, DirectoryStringTypes) {
  struct Case {
    const char *name;
    Bytes element;
    std::string text;
  };
  // The surrogate pair D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600. A lone D83D becomes
  // U+FFFD (EF BF BD) and the unit after it is kept; likewise C3 28 loses only the C3, and 28
  // stays as "(". That expected text is split into two literals because a hex escape runs on as
  // long as hex digits follow, and would swallow the A.
  const Case cases[] = {
      {"UTF8String", utf8("Ayşe Yılmaz"), "Ayşe Yılmaz"},
      {"PrintableString", printable("Test CA"), "Test CA"},
      {"IA5String", DER::tlv(0x16, asBytes("a@b.example")), "a@b.example"},
      {"BMPString", hx("1E 04 00 41 00 42"), "AB"},
      {"BMPString odd trailing byte ignored", hx("1E 05 00 41 00 42 00"), "AB"},
      {"BMPString Turkish letters", hx("1E 04 01 5F 01 31"), "şı"},
      {"BMPString surrogate pair", hx("1E 04 D8 3D DE 00"), "\xF0\x9F\x98\x80"},
      {"BMPString lone surrogate replaced", hx("1E 04 D8 3D 00 41"),
       "\xEF\xBF\xBD"
       "A"},
      {"TeletexString as Latin-1", hx("14 03 41 E7 FC"), "Açü"},
      {"invalid UTF-8 replaced", hx("0C 04 41 C3 28 42"), "A\xEF\xBF\xBD(B"},
      {"overlong encoding replaced per byte", hx("0C 02 C0 AF"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate replaced", hx("0C 03 ED A0 80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", hx("0C 00"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(X500::string(DER::parse(c.element)), c.text);
  }
}

TEST(X500DotNet, NamesAndQuoting) {
  struct Case {
    const char *name;
    // In calls to name, the outer braces list the RDNs in encoded order, the next ones the
    // attributes of one RDN, and the innermost pair an OID with its encoded value.
    Bytes encoded;
    std::string text;
  };
  const Case cases[] = {
      {"reverse of encoded order",
       name({{{"2.5.4.6", printable("TR")}}, {{"2.5.4.10", utf8("Test PKI")}}, {{"2.5.4.3", utf8("Test Root CA")}}}),
       "CN=Test Root CA, O=Test PKI, C=TR"},
      {"comma quoted", name({{{"2.5.4.10", utf8("Acme, Inc")}}}), "O=\"Acme, Inc\""},
      {"plus quoted", name({{{"2.5.4.10", utf8("A+B")}}}), "O=\"A+B\""},
      {"inner double quotes doubled", name({{{"2.5.4.3", utf8("say \"hi\"")}}}), "CN=\"say \"\"hi\"\"\""},
      {"leading space quoted", name({{{"2.5.4.3", utf8(" x")}}}), "CN=\" x\""},
      {"trailing space quoted", name({{{"2.5.4.3", utf8("x ")}}}), "CN=\"x \""},
      {"semicolon written bare", name({{{"2.5.4.3", utf8("a;b")}}}), "CN=a;b"},
      {"other special characters bare", name({{{"2.5.4.3", utf8("a=b<c>#\\")}}}), "CN=a=b<c>#\\"},
      {"unknown attribute keyed by OID", name({{{"2.5.4.15", utf8("Private")}}}), "OID.2.5.4.15=Private"},
      {"organisation identifier", name({{{"2.5.4.97", utf8("VATTR-1")}}}), "OID.2.5.4.97=VATTR-1"},
      {"all short names",
       name({{{"0.9.2342.19200300.100.1.25", utf8("dc")}},
             {{"1.2.840.113549.1.9.1", DER::tlv(0x16, asBytes("e@x"))}},
             {{"2.5.4.9", utf8("street")}},
             {{"2.5.4.12", utf8("t")}},
             {{"2.5.4.42", utf8("g")}},
             {{"2.5.4.4", utf8("sn")}},
             {{"2.5.4.5", printable("123")}},
             {{"2.5.4.11", utf8("ou")}},
             {{"2.5.4.10", utf8("o")}},
             {{"2.5.4.8", utf8("s")}},
             {{"2.5.4.7", utf8("l")}},
             {{"2.5.4.6", printable("TR")}},
             {{"2.5.4.3", utf8("cn")}}}),
       "CN=cn, C=TR, L=l, S=s, O=o, OU=ou, SERIALNUMBER=123, SN=sn, G=g, T=t, STREET=street, E=e@x, DC=dc"},
      {"multi-valued RDN: each value a piece",
       name({{{"2.5.4.6", printable("TR")}}, {{"2.5.4.3", utf8("A")}, {"2.5.4.5", printable("1")}}}),
       "SERIALNUMBER=1, CN=A, C=TR"},
      {"empty name", name({}), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(X500::dotNetString(c.encoded), c.text);
  }
}

TEST(X500DotNet, DamagedNames) {
  // The outer length promises three bytes, but only two follow.
  EXPECT_THROW(X500::dotNetString(hx("30 03 31 01")), DER::DERError) << "truncated";
  // The nesting itself is valid DER: a SEQUENCE, a SET and an empty attribute that has neither
  // type nor value.
  EXPECT_THROW(X500::dotNetString(hx("30 04 31 02 30 00")), DER::DERError) << "empty attribute";
  EXPECT_THROW(X500::dotNetString(hx("30 09 31 07 30 05 06 03 55 04 03")), DER::DERError) << "attribute without value";
  // 30 00 alone is a valid empty name and gives empty text, so only the extra byte is at fault.
  EXPECT_THROW(X500::dotNetString(hx("30 00 00")), DER::DERError) << "trailing byte";
}

TEST(X500CommonName, FirstCommonNameOrFallback) {
  struct Case {
    const char *name;
    Bytes encoded;
    std::string text;
  };
  // "First" means first in encoded order, though dotNetString would write that one last. The
  // fallback for an empty name is empty text too.
  const Case cases[] = {
      {"common name", name({{{"2.5.4.6", printable("TR")}}, {{"2.5.4.3", utf8("Ayşe Yılmaz")}}}), "Ayşe Yılmaz"},
      {"first of two", name({{{"2.5.4.3", utf8("first")}}, {{"2.5.4.3", utf8("second")}}}), "first"},
      {"BMPString common name", name({{{"2.5.4.3", hx("1E 04 00 41 00 42")}}}), "AB"},
      {"no common name: .NET-style name", name({{{"2.5.4.6", printable("TR")}}, {{"2.5.4.10", utf8("Org")}}}),
       "O=Org, C=TR"},
      {"empty name", name({}), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(X500::commonName(c.encoded), c.text);
  }
  // Damage must throw here and not lead to the fallback, which is meant for intact names without a
  // CN.
  EXPECT_THROW(X500::commonName(hx("30 04 31 02 30 00")), DER::DERError) << "empty attribute";
  EXPECT_THROW(X500::commonName(hx("30 09 31 07 30 05 06 03 55 04 03")), DER::DERError) << "CN without value";
  EXPECT_THROW(X500::commonName(hx("30 03 31 01")), DER::DERError) << "truncated";
}

TEST(X500DecimalSerial, UnsignedDecimal) {
  struct Case {
    const char *name;
    Bytes serial;
    std::string text;
  };
  // The contents are read as an unsigned number of any length: 9A 12 is 154 * 256 + 18 = 39442
  // with or without the 00 in front, and 80 is 128, not -128. The 20-byte row is 2^159 - 1, far
  // beyond a 64-bit integer. The last row, 0F 42 40, shows that zero digits inside and at the end
  // of the result are kept.
  const Case cases[] = {
      {"small", hx("02 01 07"), "7"},
      {"zero", hx("02 01 00"), "0"},
      {"sign octet", hx("02 03 00 9A 12"), "39442"},
      {"same without sign octet", hx("02 02 9A 12"), "39442"},
      {"negative read unsigned", hx("02 01 80"), "128"},
      {"empty contents", hx("02 00"), "0"},
      {"20 bytes", hx("02 14 7F FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"),
       "730750818665451459101842416358141509827966271487"},
      {"powers of ten", hx("02 03 0F 42 40"), "1000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.serial = c.serial;
    EXPECT_EQ(X500::decimalSerial(certificate(p)), c.text);
  }
  // An empty outer SEQUENCE has no TBS to look for a serial in, so this throws instead of giving
  // "0".
  EXPECT_THROW(X500::decimalSerial(hx("30 00")), DER::DERError);
}

} // namespace
