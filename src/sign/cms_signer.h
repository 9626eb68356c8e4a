#pragma once

#include "common/bytes.h"
#include "signer_identity.h"
#include "timestamp_outcome.h"

#include <chrono>
#include <vector>

// Detached CMS SignedData (RFC 5652) in the CAdES-BES form, optionally with a signature time-stamp
// (CAdES-T): the .p7s of a file and the signature inside a PAdES PDF. The card is reached only
// through `signHash`.
namespace CMSSigner {

struct Request {
  // The bytes being signed, as one or more consecutive pieces (a PDF's byte ranges), hashed in place:
  // views whose buffers the caller keeps alive until sign() returns.
  std::vector<BytesView> content;
  Bytes certificateDER;   // the signer's certificate, the only one embedded
  bool isEC = false;      // the card key is an elliptic-curve key
  bool timestamp = false; // ask for a signature time-stamp
  std::chrono::system_clock::time_point signingTime;
  TimestampOutcome *timestampOutcome = nullptr; // receives what happened with the time-stamp; may be null
  SignHash signHash;                            // receives the SHA-256 of the signed attributes
};

// The DER ContentInfo. Throws DER::DERError when the certificate cannot be read (before the card is
// asked), whatever `signHash` throws, and SigningError "core_cms_ecdsa_decode_failed" for an EC
// signature it cannot read. A failed time-stamp never fails the call: it is reported through
// `timestampOutcome` and the signature comes back without one.
Bytes sign(const Request &request);

// True when `signature` is a DER ECDSA-Sig-Value: at least 8 bytes, one SEQUENCE of exactly two
// INTEGERs with non-empty contents, nothing after it.
bool isDERECDSA(BytesView signature);

// The DER form of an ECDSA signature: DER input unchanged, raw r||s (even length) as SEQUENCE { r, s }.
// Throws SigningError "core_cms_ecdsa_decode_failed" with the length for empty or odd input.
Bytes ecdsaDER(BytesView signature);

} // namespace CMSSigner
