/*
 * Turns the state of the readers, the card and its certificate into JSON for callers, and a
 * failure into a reason code with text. For the web reply, `response` calls the device lister,
 * which reads the certificate, finds the card in use and describes both in one object; whatever
 * exception it catches goes to `reason` if the list is empty. Attributes of the owner's name are
 * taken from the raw DER of the subject, passing over sets and attributes that do not parse.
 */
#include "device_report.h"

#include "certificate_reading.h"

#include "asn1/x500.h"
#include "card/pkcs11.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"
#include "common/time_format.h"

#include <algorithm>
#include <map>

namespace DeviceReport {

namespace {

constexpr std::string_view kSerialNumberOid = "2.5.4.5"; // the owner's national identity number
constexpr std::string_view kGivenNameOid = "2.5.4.42";
constexpr std::string_view kSurnameOid = "2.5.4.4";
constexpr long long kSecondsPerDay = 86'400;

// The only digest the host signs with; web pages choose from this list.
constexpr std::string_view kHashAlgorithm = "SHA-256";

// Keeps a missing value (null) apart from one that is present but empty.
boost::json::value textOrNull(const std::optional<std::string> &text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

// Given name and surname: the subject's own attributes when present, else the common name cut at its
// last space (a name with no space after its first character gives neither).
std::pair<std::optional<std::string>, std::optional<std::string>> ownerNames(BytesView subject,
                                                                             const std::string &commonName) {
  std::optional<std::string> given = dnValue(subject, kGivenNameOid);
  std::optional<std::string> surname = dnValue(subject, kSurnameOid);
  // "A B C" is cut into "A B" and "C". Each half is filled on its own, so a subject that carries
  // only a surname attribute still gets its given name from the common name.
  const std::size_t space = commonName.rfind(' ');
  if (space != std::string::npos && space > 0) {
    if (!given) given = commonName.substr(0, space);
    if (!surname) surname = commonName.substr(space + 1);
  }
  return {given, surname};
}

// The elements inside `content`; nothing when they do not parse, so that the caller passes over them.
std::optional<std::vector<DER::View>> elementsOf(BytesView content) {
  try {
    return DER::parseAllViews(content);
  } catch (const DER::DERError &) {
    return std::nullopt;
  }
}

std::string commonNameText(BytesView subject) {
  try {
    return X500::commonName(subject);
  } catch (const DER::DERError &) {
    return {};
  }
}

} // namespace

std::optional<Reason> reason(const std::vector<ReaderState> &readers, std::exception_ptr error) {
  const bool mute = std::any_of(readers.begin(), readers.end(), [](const ReaderState &r) { return r.mute; });
  const bool healthy =
      std::any_of(readers.begin(), readers.end(), [](const ReaderState &r) { return r.cardPresent && !r.mute; });
  // Checked before the error, so a mute card outranks whatever the listing threw and is reported
  // even when `error` is null. With one mute and one healthy card, the error decides instead.
  if (mute && !healthy) return Reason{"CARD_MUTE", localizedFormat("core_reason_card_mute")};
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const CardError &card) {
    // An error without a code becomes "", which is not among the reason codes, so it is reported
    // as NO_TOKEN. The error's own message is kept either way.
    const std::string code = card.code().value_or("");
    const bool known = std::find(reasonCodes.begin(), reasonCodes.end(), code) != reasonCodes.end();
    return Reason{known ? code : "NO_TOKEN", card.message()};
  } catch (...) {
    // Whatever else stopped the listing (an unreadable certificate above all) leaves no certificate.
    return Reason{"NO_CERT", localizedFormat("core_pkcs11_no_signing_certificate")};
  }
}

void addReason(boost::json::object &reply, const std::optional<Reason> &why) {
  if (!why) return;
  reply["reason"] = why->code;
  reply["reason_text"] = why->text;
}

std::string algorithmName(std::string_view oid) {
  // The transparent comparator std::less<> lets find() take the string_view without building a
  // string first.
  static const std::map<std::string, std::string, std::less<>> names = {
      {"1.2.840.113549.1.1.5", "sha1RSA"},    {"1.2.840.113549.1.1.11", "sha256RSA"},
      {"1.2.840.113549.1.1.12", "sha384RSA"}, {"1.2.840.113549.1.1.13", "sha512RSA"},
      {"1.2.840.10045.4.3.2", "sha256ECDSA"}, {"1.2.840.10045.4.3.3", "sha384ECDSA"},
      {"1.2.840.10045.4.3.4", "sha512ECDSA"},
  };
  const auto found = names.find(oid);
  return found != names.end() ? found->second : std::string(oid);
}

std::string keyDescription(bool isEC, int keySizeBits) {
  if (!isEC) return "RSA " + std::to_string(keySizeBits);
  // The NIST prime curves go by their names; P-521 is 521 bits, not 512.
  if (keySizeBits == 256 || keySizeBits == 384 || keySizeBits == 521) return "EC P-" + std::to_string(keySizeBits);
  // Any other size gets no curve name: 512 gives "EC 512".
  return "EC " + std::to_string(keySizeBits);
}

bool inDate(const SignatureVerifier::Validity &validity, std::chrono::system_clock::time_point now) {
  // With `now` cut to whole seconds, notBefore is compared in seconds too. Against the clock's
  // finer ticks it would be converted to them, which overflows for far-off years.
  return validity.notBefore <= std::chrono::floor<std::chrono::seconds>(now) && !validity.endedBefore(now);
}

// If notAfter is 86,400 seconds after the current second and half of that second has passed, the
// division gives 1 day with rest 0, and the last step lowers it to 0, since less than a full day
// remains.
long long daysLeft(std::chrono::sys_seconds notAfter, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // In seconds, not the clock's nanoseconds, which end in 2262; the fraction of `now` is kept apart.
  const sys_seconds whole = floor<seconds>(now);
  const long long ahead = (notAfter - whole).count();
  long long days = ahead / kSecondsPerDay;
  long long rest = ahead % kSecondsPerDay;
  // Integer division rounds toward zero, but the result must round down. One second past notAfter,
  // `ahead` is -1, giving 0 days and rest -1; this makes it -1 day and rest 86,399.
  if (rest < 0) {
    --days;
    // Leaves `rest` between 1 and 86,399, so the check for exactly whole days below cannot take
    // off a second day.
    rest += kSecondsPerDay;
  }
  // Exactly whole days ahead of the second, but a fraction of it has passed: one day less.
  if (rest == 0 && now > whole) --days;
  return days;
}

std::optional<std::string> dnValue(BytesView name, std::string_view oid) {
  std::optional<DER::View> whole;
  try {
    whole = DER::parseView(name);
  } catch (const DER::DERError &) {
    return std::nullopt;
  }
  // A Name is a sequence of sets, each holding attributes that are pairs of an OID and a value;
  // the loops go down those levels in encoded order.
  const auto sets = elementsOf(whole->content);
  if (!sets) return std::nullopt;
  for (const DER::View &set : *sets) {
    const auto attributes = elementsOf(set.content);
    // One malformed set does not hide the attributes in the others.
    if (!attributes) continue;
    for (const DER::View &attribute : *attributes) {
      const auto parts = elementsOf(attribute.content);
      // The size check guards both index accesses. The first attribute with the OID ends the
      // search, so later ones with the same OID are not looked at.
      if (parts && parts->size() >= 2 && (*parts)[0].oidString() == oid) return X500::string((*parts)[1]);
    }
  }
  return std::nullopt;
}

boost::json::object certificateInfo(const X509Cert &certificate, bool isEC, int keySizeBits) {
  // The validity is read as a pair, so when it does not parse both dates stay empty.
  std::string validFrom, validTo;
  try {
    const SignatureVerifier::Validity validity = SignatureVerifier::validity(certificate);
    validFrom = TimeFormat::isoUtcMilliseconds(validity.notBefore);
    validTo = TimeFormat::isoUtcMilliseconds(validity.notAfter);
  } catch (const DER::DERError &) {
  }
  const std::string fullName = commonNameText(certificate.subjectRaw);
  const auto [givenName, surname] = ownerNames(certificate.subjectRaw, fullName);
  // Missing values take two forms: the dates and fullName are empty strings, while
  // turkishIdNumber, givenName and surname are null. The thumbprint is the SHA-1 of the same DER
  // bytes that rawData carries in Base64.
  return {{"subject", nameText(certificate.subjectRaw)},
          {"issuer", nameText(certificate.issuerRaw)},
          {"serialNumber", CardTypes::hex(certificate.serialMagnitude)},
          {"validFrom", validFrom},
          {"validTo", validTo},
          {"signatureAlgorithm", algorithmName(certificate.signatureAlgorithm)},
          {"keySize", keySizeBits},
          {"keyType", isEC ? "EC" : "RSA"},
          {"supportedHashAlgorithms", boost::json::array{kHashAlgorithm}},
          {"defaultHashAlgorithm", kHashAlgorithm},
          {"thumbprint", hexUpper(digest(DigestAlgorithm::sha1, certificate.der))},
          {"rawData", base64Encode(certificate.der)},
          {"turkishIdNumber", textOrNull(dnValue(certificate.subjectRaw, kSerialNumberOid))},
          {"fullName", fullName},
          {"givenName", textOrNull(givenName)},
          {"surname", textOrNull(surname)}};
}

boost::json::array devices() {
  // Comes first because it may throw: the diagnosis and the card list are then not fetched, and an
  // object saying hasCertificate is built only once a certificate has been read.
  const CardCertificate card = Pkcs11::certificate();
  const X509Cert certificate = readCardCertificate(card.der());
  const boost::json::object report = Pkcs11::diagnose();
  const std::vector<Pkcs11::CardInfo> cards = Pkcs11::cards();
  const auto inUse = std::find_if(cards.begin(), cards.end(), [](const Pkcs11::CardInfo &c) { return c.inUse; });
  // Points into `cards`, which must stay unchanged while `used` and the `field` lambda are in use.
  // It is null when no card is marked as in use; the text fields then come out empty and the name
  // falls back to a fixed label.
  const Pkcs11::CardInfo *used = inUse != cards.end() ? &*inUse : nullptr;
  const auto field = [used](std::string Pkcs11::CardInfo::*member) { return used ? used->*member : std::string(); };
  const boost::json::value *library = report.if_contains("library");
  return {boost::json::object{
      {"name", used ? used->label : std::string("E-imza kartı")},
      {"type", "PKCS#11"},
      {"model", field(&Pkcs11::CardInfo::model)},
      {"slot", 0},
      {"library", library ? *library : boost::json::value("")},
      {"hasCertificate", true},
      {"serialNumber", field(&Pkcs11::CardInfo::serial)},
      {"reader", field(&Pkcs11::CardInfo::reader)},
      {"certificate", certificateInfo(certificate, card.isEC(), card.keySizeBits())},
      {"supportedHashAlgorithms", boost::json::array{kHashAlgorithm}},
      {"defaultHashAlgorithm", kHashAlgorithm},
  }};
}

boost::json::object response(const std::vector<ReaderState> &readers,
                             const std::function<boost::json::array()> &listDevices) {
  boost::json::array list;
  std::exception_ptr error;
  try {
    // Assigned only if the call returns, so a throw leaves the list empty and leads to the reason
    // below.
    list = listDevices();
  } catch (const std::exception &) {
    error = std::current_exception(); // reported below as the reason the list is empty
  }
  // `success` is true even with no device; the failure shows only in the reason fields.
  boost::json::object reply{
      {"success", true}, {"devices", list}, {"readers", CardMonitor::rows(readers, Pkcs11::candidates())}};
  // `error` is null when listDevices itself returned an empty list. Then only a mute card gives a
  // reason, and otherwise no reason fields are added.
  if (list.empty()) addReason(reply, reason(readers, error));
  return reply;
}

} // namespace DeviceReport
