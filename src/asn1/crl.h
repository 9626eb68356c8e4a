#pragma once

#include "common/bytes.h"

#include <optional>

// Certificate revocation lists (RFC 5280, 5.1) as a collector of revocation evidence reads them: only
// the list of revoked serial numbers. The CRL's signature and times are not examined.
namespace CRL {

// Whether `crl` (DER CertificateList) lists `serial` (a big-endian magnitude; leading zero bytes on
// either side do not matter). Nothing when the CRL cannot be read to the end of its entries.
std::optional<bool> isRevoked(BytesView serial, BytesView crl);

} // namespace CRL
