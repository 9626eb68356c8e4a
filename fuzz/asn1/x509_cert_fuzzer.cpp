#include "asn1/certificate_fields.h"
#include "asn1/oids.h"
#include "asn1/tbs_certificate.h"
#include "asn1/validity.h"
#include "asn1/x500.h"
#include "asn1/x509_cert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A certificate from any bytes, and everything the system reads from one: refused only with
// DER::DERError, never anything else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const BytesView input(data, size);
  try {
    const X509Cert cert(input);
    if (cert.der != Bytes(input.begin(), input.end())) __builtin_trap();
    cert.accessLocations(OID::accessOCSP);
    cert.accessLocations(OID::accessCAIssuers);
    cert.crlLocations();
    X509Cert::algorithm(cert.signatureAlgorithm);
    (void)cert.hasKeyUsage(KeyUsage::nonRepudiation);
    // The one structure reader agrees with the copies the certificate keeps.
    const TbsCertificate tbs = TbsCertificate::read(cert.tbs);
    if (!std::ranges::equal(tbs.issuer.raw, cert.issuerRaw) || !std::ranges::equal(tbs.raw, cert.tbs)) __builtin_trap();
    try {
      X500::commonName(cert.subjectRaw);
    } catch (const DER::DERError &) {
    }
    try {
      X500::dotNetString(cert.issuerRaw);
    } catch (const DER::DERError &) {
    }
    try {
      SignatureVerifier::validity(cert);
    } catch (const DER::DERError &) {
    }
    // A certificate the full parser accepts has the fields the signer-identifier reader needs.
    const CertificateFields fields(input);
    if (fields.issuerRaw != cert.issuerRaw || fields.subjectRaw != cert.subjectRaw) __builtin_trap();
    (void)X500::decimalSerial(input);
  } catch (const DER::DERError &) {
  }
  return 0;
}
