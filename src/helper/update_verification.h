#pragma once

#include "common/bytes.h"

#include <filesystem>
#include <string_view>

// The checks a downloaded update package must pass before anyone is asked to install it.
namespace UpdateVerification {

// True when the SHA-256 of `package` is `sha256` (64 lower-case hexadecimal characters) and `signature`
// is a signature over the package (SHA-256 with the RSA or EC key; what `openssl dgst -sha256 -sign`
// makes) by the public key in the PEM file `publicKey`. An unreadable package or key is false; never
// throws.
bool verify(const std::filesystem::path &package, std::string_view sha256, BytesView signature,
            const std::filesystem::path &publicKey);

} // namespace UpdateVerification
