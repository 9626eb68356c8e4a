#pragma once

#include "common/bytes.h"

#include <chrono>

namespace PadesSigner {

// The end of the validity period of a DER certificate, read from its to-be-signed part. Throws
// DER::DERError when the certificate has too few elements or no readable end time.
std::chrono::system_clock::time_point notAfter(BytesView certificate);

} // namespace PadesSigner
