/*
 * Splits a certificate in two steps: CertificateElements::read separates the three outer elements,
 * then hands the first one's encoding to TbsCertificate::read, which takes its fields in schema
 * order from one cursor.
 */
#include "tbs_certificate.h"

#include "der_cursor.h"

TbsCertificate TbsCertificate::read(BytesView encoding) {
  namespace Tag = DER::Tag;
  TbsCertificate tbs;
  const DER::View whole = DER::parseView(encoding, Tag::sequence);
  tbs.raw = whole.raw;
  DER::Cursor fields(whole.content);
  // An EXPLICIT wrapper holds a complete INTEGER, hence the inner parse; extensions are unwrapped
  // the same way.
  if (const auto version = fields.optional(Tag::context0)) tbs.version = DER::parseView(version->content, Tag::integer);
  tbs.serialNumber = fields.read(Tag::integer);
  tbs.signature = fields.read(Tag::sequence);
  tbs.issuer = fields.read(Tag::sequence);
  tbs.validity = fields.read(Tag::sequence);
  tbs.subject = fields.read(Tag::sequence);
  tbs.subjectPublicKeyInfo = fields.read(Tag::sequence);
  // IMPLICIT tagging replaces the BIT STRING tag, so there is no inner element to parse here.
  tbs.issuerUniqueID = fields.optional(Tag::contextPrimitive1);
  tbs.subjectUniqueID = fields.optional(Tag::contextPrimitive2);
  if (const auto extensions = fields.optional(Tag::context3))
    tbs.extensions = DER::parseView(extensions->content, Tag::sequence);
  fields.finish();
  return tbs;
}

CertificateElements CertificateElements::read(BytesView der) {
  namespace Tag = DER::Tag;
  DER::Cursor certificate(DER::parseView(der, Tag::sequence).content);
  const DER::View tbs = certificate.read(Tag::sequence);
  const DER::View signatureAlgorithm = certificate.read(Tag::sequence);
  const DER::View signatureValue = certificate.read(Tag::bitString);
  certificate.finish();
  // Passes raw, not content, because the callee parses the outer SEQUENCE header itself.
  return {TbsCertificate::read(tbs.raw), signatureAlgorithm, signatureValue};
}
