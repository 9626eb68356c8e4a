#pragma once

#include "common/bytes.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Certificates encoded and signed by OpenSSL, an independent maker, with fields that real issuers
// rarely produce: a 9999 end date, duplicated or damaged extensions. The key is a fresh P-256 key.
namespace OpenSSLCertificate {

// One extension as it is stored: OID and the bytes inside extnValue, whatever they hold.
struct RawExtension {
  std::string oid;
  Bytes value;
};

struct Fields {
  std::string notBefore = "20240101000000Z"; // GeneralizedTime text, as ASN1_TIME_set_string takes it
  std::string notAfter = "20340101000000Z";
  std::vector<RawExtension> extensions = {}; // in this order, duplicates kept
};

inline Bytes make(const Fields &fields) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  X509 *x = certificate.get();
  if (!key || !x) throw std::runtime_error("OpenSSL allocation failed");
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 3);
  if (!ASN1_TIME_set_string(X509_getm_notBefore(x), fields.notBefore.c_str()) ||
      !ASN1_TIME_set_string(X509_getm_notAfter(x), fields.notAfter.c_str()))
    throw std::runtime_error("unreadable time text");
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char *>("Test Signer"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_set_pubkey(x, key.get());
  for (const RawExtension &e : fields.extensions) {
    const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(OBJ_txt2obj(e.oid.c_str(), 1),
                                                                        ASN1_OBJECT_free);
    const std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> value(ASN1_OCTET_STRING_new(),
                                                                                      ASN1_OCTET_STRING_free);
    ASN1_OCTET_STRING_set(value.get(), e.value.data(), static_cast<int>(e.value.size()));
    X509_EXTENSION *extension = X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get());
    X509_add_ext(x, extension, -1);
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(x, key.get(), EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
  unsigned char *der = nullptr;
  const int length = i2d_X509(x, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

} // namespace OpenSSLCertificate
