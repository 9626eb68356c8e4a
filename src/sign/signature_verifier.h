#pragma once

#include "verification_result.h"

#include "asn1/der.h"
#include "asn1/validity.h"
#include "asn1/x509_cert.h"
#include "common/bytes.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Checks PDF (PAdES) and detached CMS (CAdES) signatures offline: whether the signature verifies over
// the signed bytes and the signed content matches, and who signed with which certificate. No chain,
// revocation or time-stamp token is validated; the certificate's period is compared with the clock.
namespace SignatureVerifier {

// Verifies the last signature dictionary of the PDF at `pdf`. Never throws: every failure is text in
// `error` with `valid` false.
Result verifyPDF(const std::filesystem::path &pdf);

// The same for a PDF already in memory.
Result verifyPDF(BytesView pdf);

// Verifies the detached CMS signature in the file `signature` over the bytes of the file `original`;
// content encapsulated in the CMS is never used. Never throws.
Result verifyCAdES(const std::filesystem::path &signature, const std::filesystem::path &original);

// The same for a signature and content already in memory.
Result verifyCAdES(BytesView signature, BytesView original);

// The SignerInfo elements of a CMS SignedData (a definite-length ContentInfo encoding), in order.
// Throws DER::DERError.
std::vector<DER::View> signerInfos(BytesView cms);

// The CMS core shared by both paths: checks the first SignerInfo of `cms` (a definite-length encoding)
// over `content`, the signed bytes given as pieces in order, and fills `result`. Throws SigningError,
// DER::DERError or std::bad_alloc; the fields filled before a failure stay.
void fill(Result &result, BytesView cms, std::span<const BytesView> content);

// Signer name, issuer name, serial, end of validity and whether the clock is inside the validity
// period, from `certificate`. Never throws: a field that cannot be read keeps its value.
void fillCertificate(Result &result, const X509Cert &certificate);

// The text a failure is reported with: a MessageError's own message, otherwise what() says.
std::string description(const std::exception &error);

// The start of the last occurrence of `pattern` in `bytes` that ends at or before `before`; nothing
// when there is none.
std::optional<std::size_t> findBackward(BytesView bytes, std::string_view pattern, std::size_t before);

} // namespace SignatureVerifier
