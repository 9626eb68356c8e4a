#pragma once

#include "der.h"
#include "x509_cert.h"

#include <chrono>
#include <optional>

// A certificate's validity period, read by the signing commands, the device report, the card layer
// and the verifiers. The functions live in the verifier's namespace by name; the namespace stays open
// for the verifier itself.
namespace SignatureVerifier {

struct Validity {
  std::chrono::system_clock::time_point notBefore;
  std::chrono::system_clock::time_point notAfter;
};

// The point in time of a UTCTime (two-digit years below 50 are 20xx, others 19xx; seconds required)
// or GeneralizedTime (the first 14 digits; fractions and zone suffixes ignored) element, read as UTC.
// Nothing for any other element or for text that is not a valid date. Times beyond the clock's range
// (after 2262, such as the 9999 of certificates without an end) come out as its latest point, times
// before 1677 as its earliest.
std::optional<std::chrono::system_clock::time_point> asn1Time(const DER::View &time);
std::optional<std::chrono::system_clock::time_point> asn1Time(const DER::Node &time);

// notBefore and notAfter of a certificate. Throws DER::DERError when either is missing or unreadable.
Validity validity(const X509Cert &certificate);

} // namespace SignatureVerifier
