#pragma once

#include "common/bytes.h"
#include "sign/signer_identity.h"

#include <chrono>
#include <string>
#include <string_view>

// Enveloping XAdES-BES signatures. The document is never parsed: its UTF-8 bytes travel base64-encoded
// in an Object that the first reference reaches through the base64 transform; the second reference
// covers the signed properties (signing time and signing-certificate digest). The text is written
// directly in the canonical forms its references and SignedInfo name, so no XML library is needed.
namespace XAdESSigner {

// The signature text of `xml`. Throws DER::DERError when the certificate, its issuer or its serial
// cannot be read (before the card is asked), and whatever `signHash` throws.
std::string sign(std::string_view xml, BytesView certificateDER, bool isEC,
                 std::chrono::system_clock::time_point signingTime, const SignHash &signHash);

} // namespace XAdESSigner
