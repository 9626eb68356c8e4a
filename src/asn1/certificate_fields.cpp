/*
 * Copies the issuer, subject and serial number encodings out of a certificate, so they outlive the
 * input bytes.
 */
#include "certificate_fields.h"

#include "tbs_certificate.h"

CertificateFields::CertificateFields(BytesView der) {
  const TbsCertificate tbs = CertificateElements::read(der).tbs;
  const auto copy = [](BytesView bytes) { return Bytes(bytes.begin(), bytes.end()); };
  issuerRaw = copy(tbs.issuer.raw);
  subjectRaw = copy(tbs.subject.raw);
  serialRaw = copy(tbs.serialNumber.raw);
}
