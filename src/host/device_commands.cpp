/*
 * Builds the JSON replies to two read-only queries about the card and its readers. Both read the
 * signing certificate through Pkcs11, parse it as X.509 and format its fields with DeviceReport,
 * so names, keys and day counts look alike in both. They differ in how a failed read shows:
 * `devices` turns it into a reason beside the empty list, while `diagnose` just leaves its
 * certificate list empty.
 */
#include "device_commands.h"

#include "certificate_reading.h"
#include "device_report.h"
#include "host_info.h"
#include "journal.h"
#include "platform_description.h"
#include "replies.h"

#include "asn1/validity.h"
#include "card/pkcs11.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/time_format.h"

namespace {

using Clock = std::chrono::system_clock;

boost::json::array readerRows(const std::vector<ReaderState> &readers) {
  return CardMonitor::rows(readers, Pkcs11::candidates());
}

// The one entry of the device list. Throws what reading the card's certificate or its validity throws.
boost::json::object deviceEntry(Clock::time_point now) {
  const CardCertificate card = Pkcs11::certificate();
  const X509Cert certificate = readCardCertificate(card.der());
  // Not caught here, unlike in diagnosedCertificate: a device entry needs both dates, so a
  // certificate whose validity cannot be read gives no entry at all.
  const SignatureVerifier::Validity validity = SignatureVerifier::validity(certificate);
  // Both date fields are judged against the same `now`, so they agree: one second after notAfter,
  // in_date is false and days_left is -1.
  return {{"index", 0},
          {"subject", nameText(certificate.subjectRaw)},
          {"issuer", nameText(certificate.issuerRaw)},
          {"serial", CardTypes::hex(certificate.serialMagnitude)},
          {"not_before", TimeFormat::isoUtc(validity.notBefore)},
          {"not_after", TimeFormat::isoUtc(validity.notAfter)},
          {"in_date", DeviceReport::inDate(validity, now)},
          {"days_left", DeviceReport::daysLeft(validity.notAfter, now)},
          {"key", DeviceReport::keyDescription(card.isEC(), card.keySizeBits())}};
}

// The signing certificate as `diagnose` lists it; an unreadable validity leaves the dates empty.
// Throws what reading the card's certificate throws.
boost::json::object diagnosedCertificate(Clock::time_point now) {
  const CardCertificate card = Pkcs11::certificate();
  const X509Cert certificate = readCardCertificate(card.der());
  // These values stay when the validity does not parse. A days_left of 0 beside an empty not_after
  // therefore means unknown, not that the certificate ends today.
  std::string notAfter;
  long long daysLeft = 0;
  try {
    const SignatureVerifier::Validity validity = SignatureVerifier::validity(certificate);
    notAfter = TimeFormat::isoUtc(validity.notAfter);
    daysLeft = DeviceReport::daysLeft(validity.notAfter, now);
  } catch (const DER::DERError &) {
  }
  return {{"subject", nameText(certificate.subjectRaw)},
          {"issuer", nameText(certificate.issuerRaw)},
          {"serial", CardTypes::hex(certificate.serialMagnitude)},
          {"key", DeviceReport::keyDescription(card.isEC(), card.keySizeBits())},
          {"signature_algorithm", DeviceReport::algorithmName(certificate.signatureAlgorithm)},
          {"not_after", notAfter},
          {"days_left", daysLeft}};
}

} // namespace

boost::json::object devices() {
  boost::json::array list;
  std::exception_ptr error;
  try {
    list.push_back(deviceEntry(Clock::now()));
  } catch (const std::exception &) {
    error = std::current_exception(); // becomes the reason below
  }
  // Taken after the certificate was tried, so the reason is judged by the readers as they stand
  // after the failure.
  const std::vector<ReaderState> readers = CardMonitor::snapshot();
  boost::json::object reply{{"ok", true}, {"devices", list}, {"count", list.size()}, {"readers", readerRows(readers)}};
  // The list is empty only when deviceEntry threw, so `error` is set here. reason() takes a code
  // only from a CardError, hence the conversion first.
  if (list.empty()) DeviceReport::addReason(reply, DeviceReport::reason(readers, hostToCard(error)));
  return reply;
}

boost::json::object diagnose() {
  boost::json::object report = Pkcs11::diagnose();
  // Says that the report was made; it stays true with no driver, card or certificate.
  report["ok"] = true;
  report["version"] = Host::version();
  report["platform"] = Host::platform();
  report["os"] = Host::operatingSystem();
  report["arch"] = Host::architecture();
  report["log"] = Journal::path().string();
  report["readers"] = readerRows(CardMonitor::snapshot());
  boost::json::array certificates;
  // Points into `report`, where adding a key may move the entries. It is looked up after the
  // fields above are set and is not used once `certificates` is added.
  const boost::json::value *library = report.if_contains("library");
  if (library && library->is_string() && !library->as_string().empty()) {
    try {
      certificates.push_back(diagnosedCertificate(Clock::now()));
    } catch (const MessageError &) {
      // No certificate to show (none on the card, or not X.509): the list stays empty.
    }
  }
  report["certificates"] = std::move(certificates);
  return report;
}
