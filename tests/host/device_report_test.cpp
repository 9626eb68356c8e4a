/*
 * Checks the device report without a card: readers, errors, certificates and times are made by
 * hand and passed straight to the DeviceReport functions. The certificates come from CertBuilder,
 * which lets a test damage a single field. The choice of a reason is tested first on its own and
 * later through response(), which gets its devices or its error from a function in the table. Most
 * tests are tables whose row name is shown on failure through SCOPED_TRACE.
 */
#include "host/device_report.h"
#include "host/replies.h"

#include "asn1/cert_builder.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"

#include <gtest/gtest.h>

namespace {

namespace json = boost::json;
using namespace std::chrono;

// Attribute types of a subject name. kSerialNumber is the attribute that holds the owner's
// identity number, not the serial number of the certificate.
constexpr const char *kCommonName = "2.5.4.3";
constexpr const char *kSerialNumber = "2.5.4.5";
constexpr const char *kGivenName = "2.5.4.42";
constexpr const char *kSurname = "2.5.4.4";

// The three kinds of reader the rules tell apart: without a card, with a card that is mute, and
// with a card that works.
const ReaderState kEmptyReader{"Reader A", false, "", false};
const ReaderState kMuteCard{"Reader B", true, "", true};
const ReaderState kHealthyCard{"Reader C", true, "3B8F8001", false};

// Looked up when needed, so the expected text is in the same language as the one the report
// produces.
std::string noCertificateText() { return localizedFormat("core_pkcs11_no_signing_certificate"); }

// The order of the rules: a mute card with no healthy one beside it wins over any error; otherwise
// the error decides; without an error there is no reason. An empty reader does not count as a
// healthy card.
TEST(DeviceReportReason, MuteCardsFirstThenTheCardLayersError) {
  struct Case {
    const char *name;
    std::vector<ReaderState> readers;
    // An exception_ptr can hold errors of different types in one table without throwing them; null
    // means that the card layer had no error.
    std::exception_ptr error;
    std::optional<DeviceReport::Reason> expected;
  } cases[] = {
      {"nothing wrong", {kEmptyReader}, nullptr, std::nullopt},
      {"a lone mute card outranks the card layer's error",
       {kEmptyReader, kMuteCard},
       std::make_exception_ptr(CardError("no driver", "NO_DRIVER")),
       DeviceReport::Reason{"CARD_MUTE", localizedFormat("core_reason_card_mute")}},
      {"a lone mute card without an error",
       {kMuteCard},
       nullptr,
       DeviceReport::Reason{"CARD_MUTE", localizedFormat("core_reason_card_mute")}},
      {"a healthy card beside the mute one: the error decides",
       {kMuteCard, kHealthyCard},
       std::make_exception_ptr(CardError("unreadable", "NO_CERT")),
       DeviceReport::Reason{"NO_CERT", "unreadable"}},
      {"a healthy card beside the mute one and no error", {kMuteCard, kHealthyCard}, nullptr, std::nullopt},
      {"a card code outside the set becomes NO_TOKEN with its own message",
       {},
       std::make_exception_ptr(CardError("locked", "PIN_LOCKED")),
       DeviceReport::Reason{"NO_TOKEN", "locked"}},
      {"a card error without a code becomes NO_TOKEN",
       {},
       std::make_exception_ptr(CardError("no key")),
       DeviceReport::Reason{"NO_TOKEN", "no key"}},
      {"a host error as thrown is no certificate",
       {},
       std::make_exception_ptr(HostError("bad", "DRIVER_LOAD_FAILED")),
       DeviceReport::Reason{"NO_CERT", noCertificateText()}},
      {"a host error turned into a card error keeps its code",
       {},
       hostToCard(std::make_exception_ptr(HostError("bad", "DRIVER_LOAD_FAILED"))),
       DeviceReport::Reason{"DRIVER_LOAD_FAILED", "bad"}},
      {"an unreadable validity is no certificate",
       {},
       std::make_exception_ptr(DER::DERError()),
       DeviceReport::Reason{"NO_CERT", noCertificateText()}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeviceReport::reason(c.readers, c.error), c.expected);
  }
  // Codes of the set pass through unchanged, in contrast to PIN_LOCKED above, which becomes
  // NO_TOKEN. The reader list is empty so that the rule for mute cards cannot interfere.
  for (std::string_view code : DeviceReport::reasonCodes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(DeviceReport::reason({}, std::make_exception_ptr(CardError("m", std::string(code)))),
              (DeviceReport::Reason{std::string(code), "m"}));
  }
}

TEST(DeviceReportDnValue, FirstAttributeWithTheIdentifierPassingOverWhatDoesNotParse) {
  using CertBuilder::Attribute;
  using CertBuilder::utf8;
  // Three sets: the country, then a set with two attributes, then a second serial number. The
  // search for kSerialNumber must look past the common name inside the second set and stop there,
  // before it reaches "second".
  const Bytes name = CertBuilder::name({{{"2.5.4.6", CertBuilder::printable("TR")}},
                                        {{kCommonName, utf8("Ali Veli")}, {kSerialNumber, utf8("12345678901")}},
                                        {{kSerialNumber, utf8("second")}}});
  // Placed behind a damaged or incomplete set in the cases below, to show that the search goes on
  // after passing over one.
  const Bytes goodSet = DER::set({DER::sequence({DER::oid(kSerialNumber), utf8("found")})});
  // The set itself is whole, with 2 bytes of content, but the sequence in it announces 5 bytes and
  // has none. The name can therefore still be split into its sets, unlike 30 02 31 05 below, where
  // the set is the part cut short.
  const Bytes damagedSet = hx("31 02 30 05"); // an attribute cut short
  const Bytes valuelessAttribute = DER::set({DER::sequence({DER::oid(kSerialNumber)})});
  // 1E is the tag of a BMPString and 04 its length; the content is two big-endian 16-bit units,
  // 0041 and 0042, which read as "AB".
  const Bytes bmpValue = DER::set({DER::sequence({DER::oid(kCommonName), hx("1E 04 00 41 00 42")})});
  struct Case {
    const char *name;
    Bytes encoded;
    const char *oid;
    std::optional<std::string> expected;
  } cases[] = {
      {"inside a multi-valued set, the first of two", name, kSerialNumber, "12345678901"},
      {"absent", name, kGivenName, std::nullopt},
      {"a damaged set is passed over", DER::sequence({damagedSet, goodSet}), kSerialNumber, "found"},
      {"an attribute without a value is passed over", DER::sequence({valuelessAttribute, goodSet}), kSerialNumber,
       "found"},
      {"a BMPString value", DER::sequence({bmpValue}), kCommonName, "AB"},
      {"trailing bytes after the name", cat({name, hx("00")}), kSerialNumber, std::nullopt},
      {"no element at all", {}, kSerialNumber, std::nullopt},
      {"a name whose sets cannot be split", hx("30 02 31 05"), kSerialNumber, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Input that cannot be read as exactly one name gives no value and no exception. One extra 00
    // byte is enough, even though the name in front of it is intact.
    EXPECT_EQ(DeviceReport::dnValue(c.encoded, c.oid), c.expected);
  }
}

// Puts each attribute in a set of its own behind the country, so the attributes looked for are not
// in the first set. The other parts of the certificate keep CertBuilder's defaults.
X509Cert certificateWithSubject(const std::vector<CertBuilder::Attribute> &attributes) {
  CertBuilder::Parts parts;
  std::vector<std::vector<CertBuilder::Attribute>> rdns = {{{"2.5.4.6", CertBuilder::printable("TR")}}};
  for (const auto &attribute : attributes) rdns.push_back({attribute});
  parts.subject = CertBuilder::name(rdns);
  return X509Cert(CertBuilder::certificate(parts));
}

TEST(DeviceReportCertificateInfo, OwnerNamesFromAttributesElseTheCommonNameCutAtItsLastSpace) {
  using CertBuilder::utf8;
  // A missing value is a member holding JSON null, not a member left out: at() would throw if the
  // key were absent.
  const json::value null = nullptr;
  struct Case {
    const char *name;
    std::vector<CertBuilder::Attribute> subject;
    // json::value lets a cell be either a text or null.
    json::value fullName, givenName, surname, turkishIdNumber;
  } cases[] = {
      {"two words", {{kCommonName, utf8("Ayşe Yılmaz")}}, "Ayşe Yılmaz", "Ayşe", "Yılmaz", null},
      {"three words: the first two are the given name",
       {{kCommonName, utf8("Ayşe Nur Yılmaz")}},
       "Ayşe Nur Yılmaz",
       "Ayşe Nur",
       "Yılmaz",
       null},
      {"one word", {{kCommonName, utf8("Ayşe")}}, "Ayşe", null, null, null},
      {"a space only in front", {{kCommonName, utf8(" Ayşe")}}, " Ayşe", null, null, null},
      {"a given-name attribute wins, the surname still comes from the common name",
       {{kCommonName, utf8("Ali Veli")}, {kGivenName, utf8("Mehmet")}},
       "Ali Veli",
       "Mehmet",
       "Veli",
       null},
      {"both attributes and the identity number",
       {{kCommonName, utf8("Ali Veli")},
        {kGivenName, utf8("Ali")},
        {kSurname, utf8("Kaya")},
        {kSerialNumber, CertBuilder::printable("12345678901")}},
       "Ali Veli",
       "Ali",
       "Kaya",
       "12345678901"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Given name and surname fall back to the common name separately. For "Ali Veli" with a
    // given-name attribute "Mehmet", the result is "Mehmet" and "Veli". In " Ayşe" the last space
    // is the first character, so nothing is in front of it and both parts are null, while the full
    // name keeps its space.
    const json::object info = DeviceReport::certificateInfo(certificateWithSubject(c.subject), false, 2048);
    EXPECT_EQ(info.at("fullName"), c.fullName);
    EXPECT_EQ(info.at("givenName"), c.givenName);
    EXPECT_EQ(info.at("surname"), c.surname);
    EXPECT_EQ(info.at("turkishIdNumber"), c.turkishIdNumber);
  }
}

TEST(DeviceReportCertificateInfo, SixteenKeysInOrderWithLongDates) {
  const X509Cert certificate(CertBuilder::certificate({}));
  const json::object info = DeviceReport::certificateInfo(certificate, true, 256);
  // The object keeps its members in the order they were inserted, so the vector shows the order in
  // which the report writes them.
  std::vector<std::string> keys;
  for (const auto &member : info) keys.emplace_back(member.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"subject", "issuer", "serialNumber", "validFrom", "validTo", "signatureAlgorithm",
                                      "keySize", "keyType", "supportedHashAlgorithms", "defaultHashAlgorithm",
                                      "thumbprint", "rawData", "turkishIdNumber", "fullName", "givenName", "surname"}));
  EXPECT_EQ(info.at("subject"), "CN=Subject, C=TR");
  EXPECT_EQ(info.at("issuer"), "CN=Issuer, C=TR");
  EXPECT_EQ(info.at("serialNumber"), "1234");
  EXPECT_EQ(info.at("validFrom"), "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(info.at("validTo"), "2034-01-01T00:00:00.000Z");
  // This names the algorithm the certificate was signed with, so it can say RSA while keyType says
  // EC.
  EXPECT_EQ(info.at("signatureAlgorithm"), "sha256RSA");
  // Size and type of the key are taken from the arguments, true and 256, and not read from the
  // certificate.
  EXPECT_EQ(info.at("keySize"), 256);
  EXPECT_EQ(info.at("keyType"), "EC");
  EXPECT_EQ(info.at("supportedHashAlgorithms"), json::array{"SHA-256"});
  EXPECT_EQ(info.at("defaultHashAlgorithm"), "SHA-256");
  EXPECT_EQ(info.at("rawData").as_string(), base64Encode(certificate.der));
  const std::string thumbprint(info.at("thumbprint").as_string());
  EXPECT_EQ(thumbprint.size(), 40u);
  // Decoding and encoding again in upper case gives the same text only if it was upper case
  // before. The 40 digits are the 20 bytes of a SHA-1 digest.
  EXPECT_EQ(thumbprint, hexUpper(*hexDecode(thumbprint))) << "upper-case hexadecimal";
}

TEST(DeviceReportCertificateInfo, UnreadableValidityLeavesBothDatesEmpty) {
  CertBuilder::Parts parts;
  // UTCTime without seconds is not a time this system reads.
  parts.validity = DER::sequence(
      {DER::tlv(DER::Tag::utcTime, asBytes("2401010000Z")), DER::tlv(DER::Tag::utcTime, asBytes("340101000000Z"))});
  // The second time is well formed, yet its date is empty too: the validity is read as a pair or
  // not at all. The failure stays within the two dates, and the other members are still filled in.
  const json::object info = DeviceReport::certificateInfo(X509Cert(CertBuilder::certificate(parts)), false, 2048);
  EXPECT_EQ(info.at("validFrom"), "");
  EXPECT_EQ(info.at("validTo"), "");
  EXPECT_EQ(info.at("keyType"), "RSA");
}

TEST(DeviceReportNames, AlgorithmsAndKeys) {
  const std::pair<const char *, const char *> algorithms[] = {
      {"1.2.840.113549.1.1.5", "sha1RSA"},
      {"1.2.840.113549.1.1.11", "sha256RSA"},
      {"1.2.840.113549.1.1.12", "sha384RSA"},
      {"1.2.840.113549.1.1.13", "sha512RSA"},
      {"1.2.840.10045.4.3.2", "sha256ECDSA"},
      {"1.2.840.10045.4.3.3", "sha384ECDSA"},
      {"1.2.840.10045.4.3.4", "sha512ECDSA"},
      {"1.2.840.113549.1.1.10", "1.2.840.113549.1.1.10"}, // PSS: itself
      {"", ""},
  };
  // An identifier without a short name comes back as it is, and an empty one stays empty, so the
  // function has no error case.
  for (const auto &[oid, name] : algorithms) EXPECT_EQ(DeviceReport::algorithmName(oid), name) << oid;

  struct Key {
    bool ec;
    int bits;
    const char *text;
  } keys[] = {{true, 256, "EC P-256"}, {true, 384, "EC P-384"},   {true, 521, "EC P-521"}, {true, 512, "EC 512"},
              {true, 0, "EC 0"},       {false, 2048, "RSA 2048"}, {false, 0, "RSA 0"}};
  // The "P-" form is used for the sizes 256, 384 and 521. The row with 512 guards against mixing
  // it up with 521, and a size of 0 is printed as it stands.
  for (const Key &k : keys) EXPECT_EQ(DeviceReport::keyDescription(k.ec, k.bits), k.text) << k.text;
}

// A moment in UTC with whole seconds, built from calendar parts.
sys_seconds at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

TEST(DeviceReportDates, DaysLeftRoundsDownFromTheExactMoment) {
  const sys_seconds noon = at(2026, 1, 31, 12, 0, 0);
  const system_clock::time_point exactly = noon;
  // Adding a nanosecond fits the clock's own time_point only if the clock counts in nanoseconds,
  // as that of libstdc++ does.
  const system_clock::time_point justAfter = exactly + nanoseconds(1);
  struct Case {
    const char *name;
    // Kept in seconds on purpose: a 64-bit count of nanoseconds ends in the year 2262, so the row
    // for the year 9999 would overflow as a system_clock time.
    sys_seconds notAfter;
    system_clock::time_point now;
    long long days;
  } cases[] = {
      {"ten whole days", noon + days(10), exactly, 10},
      {"a nanosecond short of ten days", noon + days(10), justAfter, 9},
      {"a second short of ten days", noon + days(10) - seconds(1), exactly, 9},
      {"the moment itself", noon, exactly, 0},
      {"a nanosecond past the end", noon, justAfter, -1},
      {"one day past the end", noon - days(1), exactly, -1},
      {"a second more than one day past the end", noon - days(1) - seconds(1), exactly, -2},
      {"no end (year 9999) does not overflow", at(9999, 12, 31, 23, 59, 59), justAfter,
       (sys_days(year(9999) / 12 / 31) - sys_days(year(2026) / 1 / 31)).count()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The division rounds down, not towards zero: a nanosecond past the end gives -1, where
    // cutting off the fraction would give 0 as if the last day were still running. In the row for
    // 9999, noon to 23:59:59 adds less than a day, so the plain difference of the two dates is
    // right.
    EXPECT_EQ(DeviceReport::daysLeft(c.notAfter, c.now), c.days);
  }
}

TEST(DeviceReportDates, InDateIncludesBothEnds) {
  const SignatureVerifier::Validity validity{at(2026, 1, 1, 0, 0, 0), at(2026, 12, 31, 23, 59, 59)};
  // Both ends are turned into clock times, so that the checks below can step one nanosecond
  // outside them.
  const system_clock::time_point start = validity.notBefore;
  const system_clock::time_point end = validity.notAfter;
  EXPECT_TRUE(DeviceReport::inDate(validity, start));
  EXPECT_TRUE(DeviceReport::inDate(validity, end));
  EXPECT_FALSE(DeviceReport::inDate(validity, start - nanoseconds(1)));
  EXPECT_FALSE(DeviceReport::inDate(validity, end + nanoseconds(1)));
  // The year 9999 goes in as seconds and must be compared without being converted to the finer
  // unit of the clock, which could not hold it.
  EXPECT_TRUE(DeviceReport::inDate({validity.notBefore, at(9999, 12, 31, 23, 59, 59)}, system_clock::now()));
}

// Passes its own list function to response(), so that the devices or the error are known and no
// driver is involved.
TEST(DeviceReportResponse, ListReadersAndTheReasonOfAnEmptyList) {
  const json::array oneDevice = {json::object{{"name", "card"}}};
  struct Case {
    const char *name;
    std::vector<ReaderState> readers;
    // Returns the devices or throws; response() has to catch what it throws and turn it into a
    // reason.
    std::function<json::array()> list;
    json::array devices;
    std::optional<DeviceReport::Reason> reason;
  } cases[] = {
      {"a device", {kEmptyReader}, [&] { return oneDevice; }, oneDevice, std::nullopt},
      {"a device beside a mute card has no reason", {kMuteCard}, [&] { return oneDevice; }, oneDevice, std::nullopt},
      {"a card error",
       {},
       []() -> json::array { throw CardError("no driver", "NO_DRIVER"); },
       {},
       DeviceReport::Reason{"NO_DRIVER", "no driver"}},
      {"a host error is taken as thrown",
       {},
       []() -> json::array { throw HostError("bad", "DRIVER_LOAD_FAILED"); },
       {},
       DeviceReport::Reason{"NO_CERT", noCertificateText()}},
      {"a mute card outranks the error",
       {kEmptyReader, kMuteCard},
       []() -> json::array { throw CardError("none", "NO_TOKEN"); },
       {},
       DeviceReport::Reason{"CARD_MUTE", localizedFormat("core_reason_card_mute")}},
      {"an empty list without an error", {}, [] { return json::array{}; }, {}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const json::object reply = DeviceReport::response(c.readers, c.list);
    // Holds for each row, also where the list function threw: a missing card is an answer, not a
    // failed request.
    EXPECT_EQ(reply.at("success"), true);
    EXPECT_FALSE(reply.contains("ok")) << "not a command reply";
    EXPECT_EQ(reply.at("devices"), c.devices);
    const json::array &rows = reply.at("readers").as_array();
    // An ASSERT, because the loop below uses the same index for both lists.
    ASSERT_EQ(rows.size(), c.readers.size());
    // The rows come in the order of the readers passed in.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].at("reader").as_string(), c.readers[i].reader);
    // The code and its text appear together or not at all, so the presence of "reason" alone tells
    // whether there is something to explain. A list that is empty without an error has neither.
    if (c.reason) {
      EXPECT_EQ(reply.at("reason").as_string(), c.reason->code);
      EXPECT_EQ(reply.at("reason_text").as_string(), c.reason->text);
    } else {
      EXPECT_FALSE(reply.contains("reason"));
      EXPECT_FALSE(reply.contains("reason_text"));
    }
  }
}

} // namespace
