#pragma once

#include "x509_cert.h"

#include <variant>
#include <vector>

// OCSP (RFC 6960) as a collector of revocation evidence needs it: an unsigned request for one
// certificate, and the reading of a response for that certificate. The response's signature, its
// responder and its times are not examined.
namespace OCSP {

// The OCSPResponse status was not successful (0), or a successful status came without a body.
struct ResponseStatus {
  int status = 0;
};
// A SingleResponse for the certificate: whether it says revoked (good and unknown do not), and the
// complete encodings of the certificates the BasicOCSPResponse carries.
struct CertificateStatus {
  bool revoked = false;
  std::vector<Bytes> certificates;
};
// A successful response with no SingleResponse for the certificate.
struct NotInResponse {};

using Answer = std::variant<ResponseStatus, CertificateStatus, NotInResponse>;

// The CertID of `certificate` (RFC 6960, 4.1.1) with SHA-1: the issuer's subject Name and its
// subjectPublicKey hashed, and the certificate's serial number.
Bytes certID(const X509Cert &certificate, const X509Cert &issuer);

// OCSPRequest { TBSRequest { requestList { Request { certID } } } }: no version, requestor, nonce,
// extensions or signature, so the same certificate always gives the same bytes.
Bytes request(const X509Cert &certificate, const X509Cert &issuer);

// Reads `response` for the certificate that `certID` (as certID() builds it) names; a SingleResponse
// matches on issuerNameHash, issuerKeyHash and serialNumber, whatever its hash algorithm field says.
// Throws DER::DERError when the response is not the structure it claims to be.
Answer parse(BytesView response, BytesView certID);
Answer parse(BytesView response, const X509Cert &certificate, const X509Cert &issuer);

} // namespace OCSP
