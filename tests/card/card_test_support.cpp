/*
 * Provides the fake PKCS #11 driver and the certificates for the card tests. The tests and the
 * card layer open the same module file, so what a test changes through fakeModule() is what the
 * loaded driver serves. SetUp unloads the driver, points the library variable at the fake and
 * resets it; a test then adds tokens built from makeCertificate, certificateObject and keyObject.
 */
#include "card_test_support.h"

#include "card/card_selection.h"
#include "support/temp_dir.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::string fakeModulePath() { return FAKE_PKCS11_PATH; }
std::string notPkcs11ModulePath() { return NOT_PKCS11_PATH; }
std::string missingDependencyModulePath() { return NEEDS_DEPENDENCY_PATH; }

FakeModule &fakeModule() {
  static FakeModule *module = [] {
    // dlopen gives the same library for a file already open, so this state is shared with the
    // driver. The handle is never closed, which keeps the module and its state in memory when
    // unloadDriver drops the card layer's own handle.
    void *handle = dlopen(FAKE_PKCS11_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    const auto find = reinterpret_cast<FakeModule *(*)()>(dlsym(handle, "fakePkcs11Module"));
    if (!find) throw std::runtime_error("fakePkcs11Module missing");
    return find();
  }();
  return *module;
}

void unloadDriver() {
  std::lock_guard guard(Pkcs11::lock());
  Pkcs11::unload();
}

// Only CardError becomes a result; another exception passes through to the test.
std::optional<CardError> errorOf(const std::function<void()> &operation) {
  try {
    operation();
  } catch (const CardError &error) {
    return error;
  }
  return std::nullopt;
}

void chooseCard(const std::string &serial) {
  std::error_code error;
  if (serial.empty())
    std::filesystem::remove(CardSelection::file(), error);
  else
    writeFile(CardSelection::file(), serial);
}

namespace {

// Frees an OpenSSL object on leaving the scope, also when a later step throws. A null pointer
// throws in the constructor, so users of pointer need no check.
template <class T, void (*Free)(T *)> struct Owned {
  T *pointer;
  explicit Owned(T *p) : pointer(p) {
    if (!p) throw std::runtime_error("OpenSSL allocation failed");
  }
  ~Owned() { Free(pointer); }
};

void addExtension(X509 *certificate, int nid, const char *value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  // X509_add_ext stores a copy, so the guard may free the original; -1 appends at the end.
  X509_add_ext(certificate, extension.pointer, -1);
}

void setCommonName(X509_NAME *name, const std::string &text) {
  X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(text.c_str()),
                             -1, -1, 0);
}

} // namespace

Bytes makeCertificate(const CertificateOptions &options) {
  // One key per type for the whole run: only the certificate fields matter to the tests.
  static EVP_PKEY *const rsaKey = EVP_RSA_gen(2048);
  static EVP_PKEY *const ecKey = EVP_EC_gen("P-256");
  EVP_PKEY *const key = options.ec ? ecKey : rsaKey;
  Owned<X509, X509_free> certificate(X509_new());
  X509 *x = certificate.pointer;
  // Version numbers start at zero, so 2 means version 3, which extensions need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  // Starting two years back leaves room for a negative notAfterFromNow: with minus one day the
  // certificate has expired, but its period still ends after it begins.
  X509_gmtime_adj(X509_getm_notBefore(x), -2L * 365 * 24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(x), static_cast<long>(options.notAfterFromNow.count()));
  setCommonName(X509_get_subject_name(x), options.commonName);
  setCommonName(X509_get_issuer_name(x), options.issuerCommonName);
  X509_set_pubkey(x, key);
  addExtension(x, NID_key_usage, options.nonRepudiation ? "critical,nonRepudiation" : "digitalSignature");
  // Signing comes after the fields are set because the signature covers them.
  if (X509_sign(x, key, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
  // With a null pointer i2d_X509 allocates the buffer itself, and OPENSSL_free has to release it
  // after the copy.
  unsigned char *der = nullptr;
  const int length = i2d_X509(x, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

FakeObject certificateObject(Bytes der, std::optional<Bytes> id) {
  return FakeObject{CKO_CERTIFICATE, std::move(der), std::move(id), std::nullopt};
}

FakeObject keyObject(std::optional<Bytes> id, CK_KEY_TYPE type) {
  return FakeObject{CKO_PRIVATE_KEY, {}, std::move(id), type};
}

void CardLayerTest::SetUp() {
  unloadDriver();
  Pkcs11::setSearchTables(Pkcs11::SearchTables{});
  setenv(Pkcs11::kLibraryVariable, FAKE_PKCS11_PATH, 1);
  chooseCard("");
  fakeModule().reset();
}

void CardLayerTest::TearDown() {
  unloadDriver();
  unsetenv(Pkcs11::kLibraryVariable);
}

FakeToken &CardLayerTest::addSigningToken(const std::string &serial) {
  FakeToken token;
  token.serial = serial;
  token.label = "Token " + serial;
  token.reader = "Reader " + serial;
  token.objects = {certificateObject(makeCertificate({.commonName = "Owner " + serial}), Bytes{0x01}),
                   keyObject(Bytes{0x01})};
  fake().behaviour.tokens.push_back(std::move(token));
  // Refers to the stored element and not to the moved-from local, so a test can still change the
  // token.
  return fake().behaviour.tokens.back();
}
