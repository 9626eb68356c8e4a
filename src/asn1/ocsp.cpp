#include "ocsp.h"

#include "der_cursor.h"
#include "oids.h"

#include <optional>

namespace OCSP {

namespace {

namespace Tag = DER::Tag;
using DER::Cursor;

constexpr std::uint8_t kSuccessful = 0;
// CertStatus choices: good [0] IMPLICIT NULL, revoked [1] IMPLICIT RevokedInfo, unknown [2] IMPLICIT NULL.
constexpr std::uint8_t kGood = 0x80;
constexpr std::uint8_t kRevoked = 0xA1;
constexpr std::uint8_t kUnknown = 0x82;
// ResponderID choices: byName [1] EXPLICIT Name, byKey [2] EXPLICIT KeyHash.
constexpr std::uint8_t kByName = 0xA1;
constexpr std::uint8_t kByKey = 0xA2;

[[noreturn]] void malformed() { throw DER::DERError(DER::DERError::malformed); }

// The CertID fields a response is matched on; views into the CertID's buffer.
struct CertIDFields {
  BytesView nameHash;
  BytesView keyHash;
  BytesView serial;

  bool operator==(const CertIDFields &other) const {
    const auto same = [](BytesView a, BytesView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
    return same(nameHash, other.nameHash) && same(keyHash, other.keyHash) && same(serial, other.serial);
  }
};

// CertID ::= SEQUENCE { hashAlgorithm, issuerNameHash OCTET STRING, issuerKeyHash OCTET STRING,
// serialNumber INTEGER }
CertIDFields readCertID(const DER::View &certID) {
  Cursor fields(certID.content);
  fields.read(Tag::sequence);
  const DER::View nameHash = fields.read(Tag::octetString);
  const DER::View keyHash = fields.read(Tag::octetString);
  const DER::View serial = fields.read(Tag::integer);
  fields.finish();
  return {nameHash.content, keyHash.content, serial.content};
}

// SingleResponse ::= SEQUENCE { certID, certStatus, thisUpdate, ... }: whether it says revoked, when it
// is about the expected certificate. The fields after certStatus play no part.
std::optional<bool> readSingleResponse(const DER::View &single, const CertIDFields &expected) {
  Cursor fields(single.content);
  const CertIDFields certID = readCertID(fields.read(Tag::sequence));
  const auto status = fields.peek();
  if (status != kGood && status != kRevoked && status != kUnknown) malformed();
  fields.read(*status);
  if (!(certID == expected)) return std::nullopt;
  return *status == kRevoked;
}

// ResponseData ::= SEQUENCE { version [0] EXPLICIT DEFAULT v1, responderID, producedAt, responses
// SEQUENCE OF SingleResponse, ... }: the first SingleResponse about the expected certificate.
std::optional<bool> readResponseData(const DER::View &data, const CertIDFields &expected) {
  Cursor fields(data.content);
  fields.optional(Tag::context0);
  const auto responder = fields.peek();
  if (responder != kByName && responder != kByKey) malformed();
  fields.read(*responder);
  fields.read(Tag::generalizedTime);
  Cursor responses(fields.read(Tag::sequence).content);
  while (!responses.empty())
    if (const auto revoked = readSingleResponse(responses.read(Tag::sequence), expected)) return revoked;
  return std::nullopt;
}

// The certificates that follow the ResponseData in a BasicOCSPResponse: signatureAlgorithm, signature,
// certs [0] EXPLICIT SEQUENCE OF Certificate OPTIONAL. They only help to find the responder's chain,
// so an unreadable list gives none instead of discarding the status, and an element that is not a
// certificate is left out.
std::vector<Bytes> readCertificates(Cursor fields) {
  std::vector<Bytes> certificates;
  try {
    fields.read(Tag::sequence);
    fields.read(Tag::bitString);
    const auto wrapper = fields.optional(Tag::context0);
    if (!wrapper) return {};
    Cursor list(DER::parseView(wrapper->content, Tag::sequence).content);
    while (!list.empty()) {
      const DER::View element = list.read(Tag::sequence);
      try {
        X509Cert(element.raw);
        certificates.emplace_back(element.raw.begin(), element.raw.end());
      } catch (const DER::DERError &) {
        // Not a certificate: the ones after it are still worth keeping.
      }
    }
  } catch (const DER::DERError &) {
    // Keep the certificates read before the damage to the list itself.
  }
  return certificates;
}

} // namespace

Bytes certID(const X509Cert &certificate, const X509Cert &issuer) {
  return DER::sequence({DER::sequence({DER::oid(OID::sha1), DER::null}),
                        DER::tlv(Tag::octetString, digest(DigestAlgorithm::sha1, issuer.subjectRaw)),
                        DER::tlv(Tag::octetString, digest(DigestAlgorithm::sha1, issuer.publicKeyBits)),
                        DER::unsignedInteger(certificate.serialMagnitude)});
}

Bytes request(const X509Cert &certificate, const X509Cert &issuer) {
  const Bytes requestEntry = DER::sequence({certID(certificate, issuer)});
  const Bytes requestList = DER::sequence({requestEntry});
  return DER::sequence({DER::sequence({requestList})});
}

// OCSPResponse ::= SEQUENCE { responseStatus ENUMERATED, responseBytes [0] EXPLICIT ResponseBytes OPTIONAL }
// ResponseBytes ::= SEQUENCE { responseType OBJECT IDENTIFIER, response OCTET STRING }
// BasicOCSPResponse ::= SEQUENCE { tbsResponseData ResponseData, signatureAlgorithm, signature, certs }
Answer parse(BytesView response, BytesView certID) {
  const CertIDFields expected = readCertID(DER::parseView(certID, Tag::sequence));
  Cursor fields(DER::parseView(response, Tag::sequence).content);
  const DER::View status = fields.read(Tag::enumerated);
  if (status.content.empty()) malformed();
  const auto wrapper = fields.optional(Tag::context0);
  if (status.content[0] != kSuccessful || !wrapper) return ResponseStatus{status.content[0]};

  // Basic responses are the only type in use (RFC 6960, 4.2.1), so the type is not looked at.
  Cursor responseBytes(DER::parseView(wrapper->content, Tag::sequence).content);
  responseBytes.read(Tag::oid);
  const DER::View basic = DER::parseView(responseBytes.read(Tag::octetString).content, Tag::sequence);
  Cursor basicFields(basic.content);
  const auto revoked = readResponseData(basicFields.read(Tag::sequence), expected);
  if (!revoked) return NotInResponse{};
  return CertificateStatus{*revoked, readCertificates(basicFields)};
}

Answer parse(BytesView response, const X509Cert &certificate, const X509Cert &issuer) {
  return parse(response, certID(certificate, issuer));
}

} // namespace OCSP
