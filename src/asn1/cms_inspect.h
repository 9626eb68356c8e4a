#pragma once

#include "der.h"
#include "x509_cert.h"

#include <optional>
#include <vector>

// Readers for an existing CMS SignedData (RFC 5652) given as the DER encoding of its ContentInfo: a
// PDF signature's contents or a detached .p7s file. They only walk the structure; no signature is
// checked. Every failure is DER::DERError.
namespace CMSInspect {

// The SignedData element inside the ContentInfo's [0] wrapper, its fields checked (the content type is
// not).
DER::Node signedData(BytesView cms);

// The readable certificates of the SignedData's [0] certificates field, in order; other certificate
// choices and damaged certificates are skipped.
std::vector<X509Cert> certificates(BytesView cms);

// The first SignerInfo of the signerInfos SET, its fields checked; nothing when the SET is empty.
std::optional<DER::Node> firstSignerInfo(BytesView cms);

// The certificate among `certificates` whose issuer and serial number match the first SignerInfo's
// issuerAndSerialNumber (serials compared without leading zero bytes). Nothing without a SignerInfo
// or for a subjectKeyIdentifier signer.
std::optional<X509Cert> signerCertificate(BytesView cms, const std::vector<X509Cert> &certificates);

// The complete encoding of the first signature time-stamp token in the first SignerInfo's unsigned
// attributes; nothing when there is none.
std::optional<Bytes> signatureTimestampToken(BytesView cms);

} // namespace CMSInspect
