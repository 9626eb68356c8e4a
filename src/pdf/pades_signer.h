#pragma once

#include "common/bytes.h"

#include <chrono>

namespace PadesSigner {

// The end of the validity period of a DER certificate, in whole seconds (years up to 9999). Throws
// DER::DERError when the certificate cannot be read or has no readable end time.
std::chrono::sys_seconds notAfter(BytesView certificate);

} // namespace PadesSigner
