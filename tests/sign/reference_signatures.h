#pragma once

#include "common/bytes.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Signatures made, and verdicts given, by tools that share no code with the host (openssl, pdfsig, and
// the fixture script minipades.py), for holding the verifier against. Every tool's output goes to a
// log beside its files.
namespace ReferenceSignatures {

// A detached CMS made by `openssl cms -sign -binary -outform DER` over `content`, one signer per
// certificate/key pair; `options` are passed on (-md sha384, -noattr, -keyopt rsa_padding_mode:pss,
// -stream for indefinite-length BER).
struct Signer {
  std::filesystem::path certificate; // PEM
  std::filesystem::path key;         // PEM
};
std::filesystem::path cmsSign(const std::filesystem::path &content, const std::vector<Signer> &signers,
                              const std::vector<std::string> &options, const std::filesystem::path &out);

// Whether `openssl cms -verify -binary -noverify` accepts the detached signature over `content`: the
// signature and message digest only, no chain.
bool opensslVerifies(const std::filesystem::path &signature, const std::filesystem::path &content);

// The "Signature Validation" text pdfsig gives (without certificate checks) for the last signature of
// `pdf` that is not a document time-stamp, such as "Signature is Valid." or "Digest Mismatch."; empty
// when it reports none.
std::string pdfsigVerdict(const std::filesystem::path &pdf);

// A PDF signed by `pdfsig -add-signature` (adbe.pkcs7.detached) with the signer's key imported into a
// fresh NSS database in `work`.
std::filesystem::path pdfsigSign(const std::filesystem::path &pdf, const Signer &signer,
                                 const std::filesystem::path &work);

// A one-page PDF written by minipades.py, and that file with a CAdES signature added by it in an
// incremental update (openssl cms -cades over the byte range).
std::filesystem::path miniPdf(const std::filesystem::path &out);
std::filesystem::path miniPades(const std::filesystem::path &in, const Signer &signer,
                                const std::filesystem::path &chain, const std::filesystem::path &out);

// The certificate and key STEM.pem / STEM.key of the test PKI (TestPKI::shared()).
Signer pkiSigner(const std::string &stem);

// A self-signed certificate and key made by openssl for key types the test PKI lacks ("P-384").
Signer selfSignedEC(const std::string &curve, const std::filesystem::path &dir);

// The certificate fields as `openssl x509` prints them: subject and issuer common names, the serial in
// upper-case hexadecimal without leading zero bytes, notAfter.
struct CertificateText {
  std::string subjectCN;
  std::string issuerCN;
  std::string serial;
  std::chrono::sys_seconds notAfter;
};
CertificateText opensslCertificate(const std::filesystem::path &pem);

// The signing time of the first SignerInfo as `openssl cms -cmsout -print` shows it; nothing when the
// signature has no such attribute.
std::optional<std::chrono::sys_seconds> opensslSigningTime(const std::filesystem::path &signature);

// The serial as stored in the certificate: openssl prints the number, a stored sign octet is dropped.
std::string storedSerial(std::string opensslSerial);

} // namespace ReferenceSignatures
