#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace SignatureVerifier {

// What a verification found: the verdict, who signed, with which certificate, when, and what a PDF
// carries beyond its signatures. A plain value; every field keeps its initial value until the step that
// fills it succeeds, so a failure leaves what was learnt before it.
struct Result {
  bool valid = false;     // the signature verifies over the signed bytes and the signed content matches
  int signatureCount = 0; // PDF: signature dictionaries, document time-stamps excluded; CMS: SignerInfos
  std::string signerName; // common name of the signer certificate's subject
  std::string issuer;     // common name of the signer certificate's issuer
  std::string serial;     // the certificate's serial as stored, upper-case hexadecimal, no separators
  std::optional<std::chrono::sys_seconds> signingTime;         // the signing-time signed attribute
  std::optional<std::chrono::sys_seconds> certificateNotAfter; // end of the certificate's validity
  bool certificateInValidity = false;                          // notBefore <= now <= notAfter when verified
  std::string error;                                           // localized text explaining a failure; empty when none
  bool longTermData = false;                                   // PDF only: the file holds "/DSS" somewhere
  bool documentTimestamp = false;                              // PDF only: a document time-stamp dictionary was found
};

} // namespace SignatureVerifier
