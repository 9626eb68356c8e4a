#pragma once

#include "digest.h"

#include <openssl/types.h>

// OpenSSL's EVP_MD of a digest algorithm, for code that hands OpenSSL the digest itself (signature
// checks over messages).
const EVP_MD *evpDigest(DigestAlgorithm algorithm);
