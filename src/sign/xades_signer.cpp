/*
 * Builds an enveloping signature as one string, from the inside out, because each digest needs
 * finished text. The sign function makes the identifiers, hashes the document, has the signed
 * properties written and hashed, places both digests in the SignedInfo children and passes the
 * hash of SignedInfo to signHash. The same strings then go into the output, so what is hashed and
 * what is emitted differ only in namespace declarations that canonicalisation puts back.
 */
#include "xades_signer.h"

#include "exclusive_c14n.h"
#include "xml_dsig_algorithms.h"

#include "asn1/certificate_fields.h"
#include "asn1/x500.h"

#include "common/digest.h"
#include "common/encoding.h"
#include "common/time_format.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace XAdESSigner {

namespace {

constexpr std::string_view kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kXades = "http://uri.etsi.org/01903/v1.3.2#";
constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

// A fresh identifier: the prefix and eight random lower-case hexadecimal digits.
std::string identifier(std::string_view prefix) {
  // Four bytes give eight digits, as in "object-data-1a2b3c4d". The prefix starts with a letter,
  // which an XML identifier needs because it may not begin with a digit.
  Bytes random(4);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("no random numbers for a signature identifier");
  return std::string(prefix) + hexLower(random);
}

// Issuer names are element content: escaped as canonical XML escapes text.
std::string escapedText(std::string_view text) {
  std::string out;
  ExclusiveC14N::escapeText(text, out);
  return out;
}

std::string base64Sha256(BytesView data) { return base64Encode(sha256(data)); }

struct SignedProperties {
  std::string text; // in its canonical (hashed) form, with its namespace declaration
  std::string digest;
};

// Writes the element exactly as exclusive canonicalisation would render it. Namespace declarations
// come before attributes, empty elements are start and end tag pairs, and each ds element repeats
// xmlns:ds because no ancestor in this subtree declares it. Nothing is escaped here, so `issuer`
// must arrive escaped. Adding even a space or line break between elements changes the digest.
SignedProperties signedProperties(const std::string &id, const std::string &time, BytesView certificateDER,
                                  const std::string &issuer, const std::string &serial) {
  const std::string ds = "xmlns:ds=\"" + std::string(kDsig) + "\"";
  std::string text;
  text += "<xades:SignedProperties xmlns:xades=\"" + std::string(kXades) + "\" Id=\"" + id + "\">";
  text += "<xades:SignedSignatureProperties>";
  text += "<xades:SigningTime>" + time + "</xades:SigningTime>";
  text += "<xades:SigningCertificate><xades:Cert><xades:CertDigest>";
  text += "<ds:DigestMethod " + ds + " Algorithm=\"" + std::string(kSha256) + "\"></ds:DigestMethod>";
  text += "<ds:DigestValue " + ds + ">" + base64Sha256(certificateDER) + "</ds:DigestValue>";
  text += "</xades:CertDigest><xades:IssuerSerial>";
  text += "<ds:X509IssuerName " + ds + ">" + issuer + "</ds:X509IssuerName>";
  text += "<ds:X509SerialNumber " + ds + ">" + serial + "</ds:X509SerialNumber>";
  text += "</xades:IssuerSerial></xades:Cert></xades:SigningCertificate>";
  text += "</xades:SignedSignatureProperties></xades:SignedProperties>";
  return {text, base64Sha256(asBytes(text))};
}

// The children of SignedInfo; identical in the hashed form and in the output.
std::string signedInfoContent(bool isEC, const std::string &dataId, const std::string &documentDigest,
                              const std::string &propertiesId, const std::string &propertiesDigest) {
  const std::string digestMethod = "<DigestMethod Algorithm=\"" + std::string(kSha256) + "\"></DigestMethod>";
  std::string text;
  // This is inclusive canonicalisation, which also renders namespaces inherited from ancestors.
  // The emitted SignedInfo inherits only the default namespace from Signature. Declaring the xades
  // prefix on Signature instead of on QualifyingProperties would bring it into the canonical
  // SignedInfo and break the signature.
  text += "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\">"
          "</CanonicalizationMethod>";
  text += std::string("<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#") +
          (isEC ? "ecdsa-sha256" : "rsa-sha256") + "\"></SignatureMethod>";
  // The base64 transform decodes the text of the Object before hashing, so `documentDigest` is
  // taken over the raw document bytes, not over their base64 form.
  text += "<Reference URI=\"#" + dataId + "\"><Transforms>";
  text += "<Transform Algorithm=\"" + std::string(XMLDSigAlgorithms::kBase64Transform) + "\"></Transform></Transforms>";
  text += digestMethod + "<DigestValue>" + documentDigest + "</DigestValue></Reference>";
  text += "<Reference Type=\"http://uri.etsi.org/01903#SignedProperties\" URI=\"#" + propertiesId + "\">";
  text += "<Transforms><Transform Algorithm=\"" + std::string(XMLDSigAlgorithms::kExclusiveC14N) +
          "\"></Transform></Transforms>";
  text += digestMethod + "<DigestValue>" + propertiesDigest + "</DigestValue></Reference>";
  return text;
}

} // namespace

std::string sign(std::string_view xml, BytesView certificateDER, bool isEC,
                 std::chrono::system_clock::time_point signingTime, const SignHash &signHash) {
  const std::string signatureId = identifier("Signature-"), dataId = identifier("object-data-"),
                    propertiesId = identifier("xades-SignedProperties-"), objectId = identifier("xades-Object-");

  const BytesView document = asBytes(xml);
  const std::string documentBase64 = base64Encode(document), documentDigest = base64Sha256(document);

  const CertificateFields fields(certificateDER);
  const std::string issuer = escapedText(X500::dotNetString(fields.issuerRaw));
  const std::string serial = X500::decimalSerial(certificateDER);

  // Rounding down to whole seconds never yields a time later than the one passed in: 12:00:05.900
  // becomes 12:00:05.
  const SignedProperties properties =
      signedProperties(propertiesId, TimeFormat::isoUtc(std::chrono::floor<std::chrono::seconds>(signingTime)),
                       certificateDER, issuer, serial);
  const std::string signedInfo = signedInfoContent(isEC, dataId, documentDigest, propertiesId, properties.digest);
  // In the output the namespace is declared on Signature, but canonicalising SignedInfo alone
  // renders it on SignedInfo itself, so the hashed form must carry it.
  const std::string hashedSignedInfo =
      "<SignedInfo xmlns=\"" + std::string(kDsig) + "\">" + signedInfo + "</SignedInfo>";
  // The callback gets the 32-byte SHA-256 digest, not the text, so it must not hash again. What it
  // returns is embedded unchanged as base64.
  const Bytes signatureValue = signHash(sha256(asBytes(hashedSignedInfo)));

  // Inside QualifyingProperties the xades prefix is already declared, so the element keeps only its Id.
  const std::string declared = "<xades:SignedProperties xmlns:xades=\"" + std::string(kXades) + "\" ";
  // Only the length of `declared` is used, so it must match the opening that signedProperties
  // writes, character for character. The cut leaves text starting at Id=", and the xmlns:xades
  // dropped here returns when the element is canonicalised on its own.
  const std::string embeddedProperties = "<xades:SignedProperties " + properties.text.substr(declared.size());

  std::string out;
  out.reserve(documentBase64.size() + 4096);
  out += "<Signature xmlns=\"" + std::string(kDsig) + "\" Id=\"" + signatureId + "\">";
  out += "<SignedInfo>" + signedInfo + "</SignedInfo>";
  out += "<SignatureValue>" + base64Encode(signatureValue) + "</SignatureValue>";
  out +=
      "<KeyInfo><X509Data><X509Certificate>" + base64Encode(certificateDER) + "</X509Certificate></X509Data></KeyInfo>";
  out += "<Object Id=\"" + dataId + "\">";
  out += documentBase64;
  out += "</Object>";
  out += "<Object Id=\"" + objectId + "\"><xades:QualifyingProperties xmlns:xades=\"" + std::string(kXades) +
         "\" Target=\"#" + signatureId + "\">";
  out += embeddedProperties;
  out += "</xades:QualifyingProperties></Object></Signature>";
  return out;
}

} // namespace XAdESSigner
