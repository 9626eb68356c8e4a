#pragma once

#include "asn1/der.h"
#include "hex.h"

#include <string>
#include <utility>
#include <vector>

// Small certificates and names assembled from parts, for the cases that real issuers never produce.
// Signatures are placeholders: these tests look at structure, not at keys.
namespace CertBuilder {

// One AttributeTypeAndValue with an already encoded value.
struct Attribute {
  std::string oid;
  Bytes value;
};

inline Bytes utf8(std::string_view text) { return DER::tlv(DER::Tag::utf8String, asBytes(text)); }
inline Bytes printable(std::string_view text) { return DER::tlv(0x13, asBytes(text)); }

// A Name of RDNs in encoded order; each RDN holds one or more attributes.
inline Bytes name(const std::vector<std::vector<Attribute>> &rdns) {
  std::vector<Bytes> sets;
  for (const auto &rdn : rdns) {
    std::vector<Bytes> attributes;
    for (const Attribute &a : rdn) attributes.push_back(DER::sequence({DER::oid(a.oid), a.value}));
    sets.push_back(DER::set(attributes));
  }
  return DER::sequence(sets);
}

inline Bytes extension(std::string_view oid, BytesView value) {
  return DER::sequence({DER::oid(oid), DER::tlv(DER::Tag::octetString, value)});
}

inline Bytes uri(std::string_view address) { return DER::tlv(DER::Tag::uri, asBytes(address)); }

// Authority Information Access with (method, GeneralName) entries.
inline Bytes authorityInfoAccess(const std::vector<std::pair<std::string, Bytes>> &entries) {
  std::vector<Bytes> descriptions;
  for (const auto &[method, location] : entries) descriptions.push_back(DER::sequence({DER::oid(method), location}));
  return DER::sequence(descriptions);
}

// CRL distribution points, each with a fullName of the given GeneralNames.
inline Bytes crlDistributionPoints(const std::vector<std::vector<Bytes>> &points) {
  std::vector<Bytes> encoded;
  for (const auto &names : points) {
    Bytes joined;
    for (const Bytes &n : names) joined.insert(joined.end(), n.begin(), n.end());
    const Bytes fullName = DER::tlv(DER::Tag::context0, joined);
    encoded.push_back(DER::sequence({DER::tlv(DER::Tag::context0, fullName)}));
  }
  return DER::sequence(encoded);
}

struct Parts {
  bool withVersion = true;
  Bytes serial = DER::integer(0x1234);
  Bytes signatureAlgorithm = DER::sequence({DER::oid("1.2.840.113549.1.1.11"), DER::null});
  Bytes issuer = name({{{"2.5.4.6", printable("TR")}}, {{"2.5.4.3", utf8("Issuer")}}});
  Bytes validity = DER::sequence(
      {DER::tlv(DER::Tag::utcTime, asBytes("240101000000Z")), DER::tlv(DER::Tag::utcTime, asBytes("340101000000Z"))});
  Bytes subject = name({{{"2.5.4.6", printable("TR")}}, {{"2.5.4.3", utf8("Subject")}}});
  Bytes publicKeyInfo = DER::sequence({DER::sequence({DER::oid("1.2.840.10045.2.1")}), hx("03 03 00 AB CD")});
  std::vector<Bytes> extensions;     // Extension SEQUENCEs; none: no [3] field
  std::vector<Bytes> extraTbsFields; // appended after the extensions
  Bytes signatureValue = hx("03 03 00 01 02");
  std::vector<Bytes> extraTopLevel; // appended after signatureValue
};

inline Bytes tbs(const Parts &p) {
  std::vector<Bytes> fields;
  if (p.withVersion) fields.push_back(DER::tlv(DER::Tag::context0, DER::integer(2)));
  for (const Bytes *f : {&p.serial, &p.signatureAlgorithm, &p.issuer, &p.validity, &p.subject, &p.publicKeyInfo})
    fields.push_back(*f);
  if (!p.extensions.empty()) fields.push_back(DER::tlv(DER::Tag::context3, DER::sequence(p.extensions)));
  for (const Bytes &f : p.extraTbsFields) fields.push_back(f);
  return DER::sequence(fields);
}

inline Bytes certificate(const Parts &p) {
  std::vector<Bytes> top = {tbs(p), p.signatureAlgorithm, p.signatureValue};
  for (const Bytes &e : p.extraTopLevel) top.push_back(e);
  return DER::sequence(top);
}

// A certs-only PKCS #7 SignedData around the given certificate encodings.
inline Bytes certsOnlyBundle(const std::vector<Bytes> &certificates) {
  Bytes joined;
  for (const Bytes &c : certificates) joined.insert(joined.end(), c.begin(), c.end());
  const Bytes signedData =
      DER::sequence({DER::integer(1), DER::set(std::vector<Bytes>{}), DER::sequence({DER::oid("1.2.840.113549.1.7.1")}),
                     DER::tlv(DER::Tag::context0, joined), DER::set(std::vector<Bytes>{})});
  return DER::sequence({DER::oid("1.2.840.113549.1.7.2"), DER::tlv(DER::Tag::context0, signedData)});
}

} // namespace CertBuilder
