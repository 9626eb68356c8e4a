/*
 * Turns DER bytes into a certificate object and answers questions about it from two sources. Names
 * and key facts come from the OpenSSL object through ref(), while the non-repudiation test has
 * X509Cert parse the kept DER bytes. Both views stem from the bytes given to parse, and a query
 * that finds nothing answers with empty text, 0 or false.
 */
#include "card/card_certificate.h"

#include "asn1/der.h"
#include "asn1/x509_cert.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

std::string entryText(const X509_NAME_ENTRY *entry) {
  unsigned char *utf8 = nullptr;
  // The converter allocates the UTF-8 buffer and returns its length, negative on failure; the text
  // must be copied out before OPENSSL_free.
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char *>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::string firstOf(const X509_NAME *name, int nid) {
  if (!name) return {};
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  return index < 0 ? std::string() : entryText(X509_NAME_get_entry(name, index));
}

struct KeyDeleter {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// X509_get_pubkey hands over a reference of its own, or null on failure, so the caller owns the
// Key and must test it.
Key publicKey(X509 *certificate) { return Key(X509_get_pubkey(certificate)); }

} // namespace

std::optional<CardCertificate> CardCertificate::parse(Bytes der) {
  const unsigned char *cursor = der.data();
  X509 *parsed = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (!parsed) return std::nullopt;
  return CardCertificate(std::move(der), std::shared_ptr<X509>(parsed, X509_free));
}

bool CardCertificate::hasNonRepudiation() const {
  // Read from the keyUsage BIT STRING alone: OpenSSL's extension flags mark the whole certificate
  // invalid for any damaged or duplicated extension, which would make the signing certificate look
  // like an authentication one.
  try {
    return X509Cert(der_).hasKeyUsage(KeyUsage::nonRepudiation);
  } catch (const DER::DERError &) {
    return false;
  }
}

std::string CardCertificate::issuerName() const { return firstOf(X509_get_issuer_name(ref()), NID_commonName); }

std::string CardCertificate::subjectSummary() const {
  const X509_NAME *subject = X509_get_subject_name(ref());
  if (std::string common = firstOf(subject, NID_commonName); !common.empty()) return common;
  // Entries are tried in the subject's own order, so an e-mail placed before an organisation wins.
  for (int i = 0; subject && i < X509_NAME_entry_count(subject); ++i) {
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(subject, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    if (nid == NID_organizationName || nid == NID_pkcs9_emailAddress) return entryText(entry);
  }
  return {};
}

int CardCertificate::keySizeBits() const {
  const Key key = publicKey(ref());
  return key ? EVP_PKEY_get_bits(key.get()) : 0;
}

bool CardCertificate::isEC() const {
  const Key key = publicKey(ref());
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return false;
  // The base id also covers curves over binary fields, so the field type has to be read as well.
  char fieldType[32] = {};
  if (!EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_FIELD_TYPE, fieldType, sizeof fieldType, nullptr))
    return false;
  return std::strcmp(fieldType, SN_X9_62_prime_field) == 0;
}
