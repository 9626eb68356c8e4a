#include "crl.h"

#include "der_cursor.h"

#include <algorithm>

namespace CRL {

namespace {

namespace Tag = DER::Tag;
using DER::Cursor;

BytesView withoutLeadingZeros(BytesView number) {
  const auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
  return number.subspan(static_cast<std::size_t>(first - number.begin()));
}

bool isTime(std::optional<std::uint8_t> tag) { return tag == Tag::utcTime || tag == Tag::generalizedTime; }

// Reads the Time at the cursor, UTCTime or GeneralizedTime.
void readTime(Cursor &fields) {
  if (!isTime(fields.peek())) throw DER::DERError(DER::DERError::malformed);
  fields.read(*fields.peek());
}

// revokedCertificates SEQUENCE OF SEQUENCE { userCertificate INTEGER, revocationDate Time, ... }
bool lists(const DER::View &revokedCertificates, BytesView serial) {
  const BytesView wanted = withoutLeadingZeros(serial);
  Cursor entries(revokedCertificates.content);
  while (!entries.empty()) {
    Cursor entry(entries.read(Tag::sequence).content);
    const BytesView listed = withoutLeadingZeros(entry.read(Tag::integer).content);
    readTime(entry);
    if (std::equal(listed.begin(), listed.end(), wanted.begin(), wanted.end())) return true;
  }
  return false;
}

} // namespace

// CertificateList ::= SEQUENCE { tbsCertList TBSCertList, signatureAlgorithm, signatureValue }
// TBSCertList ::= SEQUENCE { version INTEGER OPTIONAL, signature, issuer Name, thisUpdate Time,
//                            nextUpdate Time OPTIONAL, revokedCertificates OPTIONAL, crlExtensions [0] OPTIONAL }
std::optional<bool> isRevoked(BytesView serial, BytesView crl) {
  try {
    Cursor list(DER::parseView(crl, Tag::sequence).content);
    Cursor fields(list.read(Tag::sequence).content);
    fields.optional(Tag::integer);
    fields.read(Tag::sequence);
    fields.read(Tag::sequence);
    readTime(fields);
    if (isTime(fields.peek())) readTime(fields);
    // Without the list (RFC 5280 leaves it out when nothing is revoked) the next field, if any, is the
    // [0] extensions.
    const auto revokedCertificates = fields.optional(Tag::sequence);
    return revokedCertificates && lists(*revokedCertificates, serial);
  } catch (const DER::DERError &) {
    return std::nullopt;
  }
}

} // namespace CRL
