#pragma once

#include "x509_cert.h"

// Signature checks by the platform's cryptography (OpenSSL 3 EVP), the counterpart of the
// algorithms that `X509Cert::algorithm` names.
namespace PlatformSignature {

// True when `signature` over `message` verifies with the key of `publicKeyInfo` (a complete
// SubjectPublicKeyInfo) under `algorithm`. ECDSA signatures are in DER form. Never throws: an
// unreadable key, a key of the wrong type or a bad signature are all false.
bool verify(const SignatureAlgorithm &algorithm, BytesView publicKeyInfo, BytesView message, BytesView signature);

// True when `issuer`'s key verifies `certificate`'s signature over its `tbs`.
bool isSignedBy(const X509Cert &certificate, const X509Cert &issuer);

} // namespace PlatformSignature
