/*
 * Renders X.501 names and serial numbers as text. commonName and dotNetString both walk a Name
 * through forEachAttribute, whose visitor returns true to stop early; commonName stops at its
 * first match and falls back to dotNetString when there is none. Attribute values pass through
 * string, which picks a decoder by tag. decimalSerial stands apart and does its own big-number
 * conversion.
 */
#include "x500.h"

#include "certificate_fields.h"
#include "common/utf8.h"
#include "oids.h"
#include "text_decoding.h"

#include <algorithm>

namespace X500 {

const std::map<std::string, std::string, std::less<>> shortNames = {
    {"2.5.4.3", "CN"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.4", "SN"},
    {"2.5.4.42", "G"},
    {"2.5.4.12", "T"},
    {"2.5.4.9", "STREET"},
    {"1.2.840.113549.1.9.1", "E"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"2.5.4.97", "OID.2.5.4.97"},
};

namespace {

// Calls `visit` with the parts of each AttributeTypeAndValue of a Name, RDN by RDN, in encoded
// order, until it returns true. Every attribute visited has at least one part.
template <typename Visit> void forEachAttribute(BytesView name, Visit visit) {
  // The list of RDNs is parsed up front, but the attributes inside an RDN only when it is reached,
  // so damage within a later RDN goes unseen once a visitor has stopped.
  for (const DER::View &rdn : DER::parseAllViews(DER::parseView(name).content)) {
    for (const DER::View &attribute : DER::parseAllViews(rdn.content)) {
      const auto parts = DER::parseAllViews(attribute.content);
      // Visitors index parts[0] without checking; they test for the value in parts[1] themselves.
      if (parts.empty()) throw DER::DERError();
      if (visit(parts)) return;
    }
  }
}

std::string quotedIfNeeded(const std::string &value) {
  const bool special = value.find_first_of(",+\"") != std::string::npos;
  const bool padded = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  if (!special && !padded) return value;
  std::string quoted = "\"";
  for (char c : value) {
    // An inner quote is doubled, so A "B" becomes "A ""B""".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

} // namespace

std::string string(const DER::View &value) {
  switch (value.tag) {
  case DER::Tag::teletexString: return TextDecoding::latin1(value.content);
  case DER::Tag::bmpString: return TextDecoding::utf16BigEndian(value.content);
  default: return utf8Text(value.content);
  }
}

std::string string(const DER::Node &value) { return string(value.view()); }

std::string commonName(BytesView name) {
  std::optional<std::string> found;
  forEachAttribute(name, [&](const std::vector<DER::View> &parts) {
    // An unreadable OID compares unequal and is passed over like any other attribute type.
    if (parts[0].oidString() != OID::commonName) return false;
    if (parts.size() < 2) throw DER::DERError();
    found = string(parts[1]);
    return true;
  });
  if (found) return *found;
  // The walk above needs just one part per attribute, but dotNetString needs two, so a Name that
  // got this far can still throw here. Errors from the first walk are not caught.
  try {
    return dotNetString(name);
  } catch (const DER::DERError &) {
    return "";
  }
}

std::string dotNetString(BytesView name) {
  std::vector<std::string> pieces;
  forEachAttribute(name, [&](const std::vector<DER::View> &parts) {
    if (parts.size() < 2) throw DER::DERError();
    // An OID that cannot be read yields the bare key "OID.".
    const std::string oid = parts[0].oidString().value_or("");
    const auto shortName = shortNames.find(oid);
    const std::string key = shortName != shortNames.end() ? shortName->second : "OID." + oid;
    pieces.push_back(key + "=" + quotedIfNeeded(string(parts[1])));
    return false;
  });
  std::string text;
  // Encoded C=US, O=Example, CN=Host comes out as "CN=Host, O=Example, C=US". Attributes sharing
  // one RDN are reversed and joined in the same way.
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
    if (!text.empty()) text += ", ";
    text += *piece;
  }
  return text;
}

std::string decimalSerial(BytesView certificate) {
  const CertificateFields fields(certificate);
  const DER::View serial = DER::parseView(fields.serialRaw);
  // Drops leading zero octets, including a sign octet; a serial of zero is left empty and handled
  // next.
  Bytes number(std::find_if(serial.content.begin(), serial.content.end(), [](std::uint8_t b) { return b != 0; }),
               serial.content.end());
  if (number.empty()) return "0";
  std::string digits;
  // Long division of the big-endian number by ten; each remainder is the next digit from the right.
  while (!number.empty()) {
    Bytes quotient;
    unsigned remainder = 0;
    for (std::uint8_t byte : number) {
      // At most 9 * 256 + 255 = 2559, so the quotient digit never exceeds 255 and fits one octet.
      const unsigned current = remainder * 256 + byte;
      const auto digit = static_cast<std::uint8_t>(current / 10);
      remainder = current % 10;
      // Leading zeros are left out so that the number shrinks to empty and the loop ends. For 01
      // 00 (256) the passes leave 25, 2 and nothing, giving digits 6, 5, 2 before the reversal.
      if (!quotient.empty() || digit != 0) quotient.push_back(digit);
    }
    digits.push_back(static_cast<char>('0' + remainder));
    number = std::move(quotient);
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

} // namespace X500
