/*
 * Parses a DER certificate and returns the end of its validity period.
 */
#include "pdf/pades_signer.h"

#include "asn1/validity.h"
#include "asn1/x509_cert.h"

namespace PadesSigner {

std::chrono::sys_seconds notAfter(BytesView certificate) {
  return SignatureVerifier::validity(X509Cert(certificate)).notAfter;
}

} // namespace PadesSigner
