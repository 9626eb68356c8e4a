#pragma once

#include "asn1/der.h"
#include "common/bytes.h"

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// RFC 3161 time-stamp tokens over HTTP, for signature time-stamps and PDF document time-stamps.
namespace TimestampClient {

// A source of tokens with the contract of request(digest): SHA-256 digest in, token out, may throw.
// Callers that take one as an argument use request(digest) when none is given.
using Source = std::function<Bytes(BytesView digest)>;

// Each service gets one exchange limited by this timeout; there is no retry and no pause.
inline constexpr std::chrono::seconds kRequestTimeout{10};

// The environment variable that replaces the default services: addresses separated by commas or
// white space, tried in order.
inline constexpr const char *kServicesVariable = "TESMER_TSA_URLS";

// The public services used when the variable is unset or names none.
inline constexpr std::string_view kDefaultServices[] = {"http://timestamp.digicert.com",
                                                        "http://timestamp.sectigo.com"};

// The services to try, in order; read from the environment on each call.
std::vector<std::string> urls();

// The TimeStampReq for a SHA-256 digest: version 1, the imprint, certReq TRUE; no nonce, policy or
// extensions, so the same digest always gives the same 59 bytes.
Bytes requestBody(BytesView digest);

// A token for the digest from the first service of urls() that gives one. Throws the error of the
// last service tried (SigningError "core_tsa_reason_no_answer" when there is none).
Bytes request(BytesView digest);

// A token for the digest from one service: the complete TimeStampToken (a ContentInfo). Throws
// URLError for transport failures, SigningError for an HTTP status other than 200 and for a refusal
// ("core_cms_tsa_refused" with "?", "imprint" or the PKI status), DER::DERError for an unreadable answer.
Bytes request(BytesView digest, const std::string &server);

// The hashedMessage of a token's TSTInfo messageImprint. The token's own signature, certificates and
// time are not examined. Throws DER::DERError.
Bytes tstImprint(const DER::View &token);
Bytes tstImprint(const DER::Node &token);

// The localized reason text shown to the user for a failure of request().
std::string reason(const std::exception &error);

} // namespace TimestampClient
