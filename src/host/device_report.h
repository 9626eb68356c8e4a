#pragma once

#include "asn1/validity.h"
#include "asn1/x509_cert.h"
#include "card/card_monitor.h"
#include "common/bytes.h"

#include <boost/json.hpp>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a web page or the helper may know about the card: the readers, the card in use and its signing
// certificate. It only reads: it never asks for a PIN and never signs. The native-messaging commands
// `devices` and `diagnose` are in device_commands.h; this is the web form and the shared pieces.
namespace DeviceReport {

// The reason codes passed to the caller as they are; any other card error is reported as "NO_TOKEN".
inline constexpr std::array<std::string_view, 7> reasonCodes = {
    "NO_DRIVER", "DRIVER_LOAD_FAILED",      "ARCH_UNSUPPORTED", "NO_TOKEN",
    "NO_CERT",   "CARD_SELECTION_REQUIRED", "CARD_MUTE"};

// Why no device can be listed: a reason code and its localized text.
struct Reason {
  std::string code;
  std::string text;
  bool operator==(const Reason &) const = default;
};

// A mute card with no healthy card beside it, else the card layer's `error` as a reason code; nothing
// when there is neither. `error` is what listing the device threw (or null).
std::optional<Reason> reason(const std::vector<ReaderState> &readers, std::exception_ptr error);

// Adds `reason` and `reason_text` to a reply when there is a reason.
void addReason(boost::json::object &reply, const std::optional<Reason> &why);

// The display name of a certificate signature algorithm OID; an unknown OID is shown as itself.
std::string algorithmName(std::string_view oid);

// "EC P-256" and the like for an elliptic-curve key, "RSA 2048" for an RSA key of that many bits.
std::string keyDescription(bool isEC, int keySizeBits);

// notBefore <= now <= notAfter, compared in whole seconds so that any year up to 9999 fits.
bool inDate(const SignatureVerifier::Validity &validity, std::chrono::system_clock::time_point now);

// Whole days from `now` until `notAfter`, rounded down: negative once the certificate has expired.
long long daysLeft(std::chrono::sys_seconds notAfter, std::chrono::system_clock::time_point now);

// The directory string of the first attribute with `oid` in a DER-encoded Name; nothing when there is
// none or when `name` is not one element. Sets and attributes that do not parse are passed over.
std::optional<std::string> dnValue(BytesView name, std::string_view oid);

// A certificate described for web pages (long dates, thumbprint, the owner's names). Never fails:
// parts that cannot be read come out empty or null.
boost::json::object certificateInfo(const X509Cert &certificate, bool isEC, int keySizeBits);

// The card in use with its signing certificate, as one device object in a list. Throws what reading
// the certificate throws (`CardError`, or `HostError` "NO_CERT" for a certificate that is not X.509).
boost::json::array devices();

// The reply of the HTTP device route for the reader snapshot `readers`: `success`, `devices`,
// `readers`, and `reason`/`reason_text` when the list is empty. Never fails; the caller holds the card
// gate. `listDevices` is `devices` outside tests.
boost::json::object response(const std::vector<ReaderState> &readers,
                             const std::function<boost::json::array()> &listDevices = devices);

} // namespace DeviceReport
