#pragma once

#include "der.h"
#include "x509_cert.h"

#include <chrono>
#include <optional>

// A certificate's validity period, read by the signing commands, the device report, the card layer
// and the verifiers. The functions live in the verifier's namespace by name; the namespace stays open
// for the verifier itself.
namespace SignatureVerifier {

// Certificate times are whole seconds of the calendar: the 64-bit nanosecond clock ends in 2262, and
// certificates say 99991231235959Z for "no end" (RFC 5280, 4.1.2.5).
struct Validity {
  std::chrono::sys_seconds notBefore;
  std::chrono::sys_seconds notAfter;

  // True when `now` is later than notAfter, compared without converting notAfter to the clock's
  // nanoseconds (which cannot hold it).
  bool endedBefore(std::chrono::system_clock::time_point now) const {
    return std::chrono::ceil<std::chrono::seconds>(now) > notAfter;
  }
};

// The point in time of a UTCTime (two-digit years below 50 are 20xx, others 19xx; seconds required)
// or GeneralizedTime (the first 14 digits; fractions and zone suffixes ignored) element, read as UTC.
// Nothing for any other element or for text that is not a valid date. Every year from 0000 to 9999 is
// kept exactly.
std::optional<std::chrono::sys_seconds> asn1Time(const DER::View &time);
std::optional<std::chrono::sys_seconds> asn1Time(const DER::Node &time);

// notBefore and notAfter of a certificate. Throws DER::DERError when either is missing or unreadable.
Validity validity(const X509Cert &certificate);

} // namespace SignatureVerifier
