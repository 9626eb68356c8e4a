/*
 * Asks time-stamp services over HTTP for a token over a SHA-256 digest. request(digest) walks the
 * list from urls() and returns the first token obtained; any failure, be it transport, refusal or
 * unreadable DER, moves on to the next service. A token is accepted only if the imprint read by
 * tstImprint() equals the digest that was sent. reason() reduces the exception that finally
 * escapes to one of three short texts for the user.
 */
#include "timestamp_client.h"

#include "asn1/der_cursor.h"
#include "asn1/oids.h"
#include "asn1/signed_data.h"
#include "common/errors.h"
#include "common/localized.h"
#include "common/sync_http.h"

#include <algorithm>
#include <cstdlib>

namespace TimestampClient {

namespace {

constexpr std::int64_t kGranted = 0;
constexpr std::int64_t kGrantedWithMods = 1;
constexpr std::uint8_t kBooleanTrue = 0xFF;

// Marked as never returning, which lets request() end in a call to it without a return statement.
[[noreturn]] void refuse(const std::string &argument) {
  throw SigningError(localizedFormat("core_cms_tsa_refused", {argument}));
}

} // namespace

std::vector<std::string> urls() {
  std::vector<std::string> out;
  if (const char *configured = std::getenv(kServicesVariable)) {
    std::string_view text(configured);
    while (!text.empty()) {
      // Leading separators are skipped before each address, so "a, b" gives "a" and "b" with no
      // empty entry between them. A value made of separators alone leaves the list empty, and the
      // defaults apply.
      const std::size_t start = text.find_first_not_of(", \t\r\n");
      if (start == std::string_view::npos) break;
      text.remove_prefix(start);
      const std::size_t end = text.find_first_of(", \t\r\n");
      out.emplace_back(text.substr(0, end));
      // The last address has no separator behind it: `end` is npos, substr() took the rest, and
      // dropping everything ends the loop.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
  }
  if (out.empty()) out.assign(std::begin(kDefaultServices), std::end(kDefaultServices));
  return out;
}

Bytes requestBody(BytesView digest) {
  // The sizes add up as follows: algorithm 15 bytes, digest 34, with their SEQUENCE header 51;
  // version and certReq take 3 each, and the outer header makes 59.
  const Bytes imprint =
      DER::sequence({DER::sequence({DER::oid(OID::sha256), DER::null}), DER::tlv(DER::Tag::octetString, digest)});
  // certReq asks the service to put its signing certificate into the token. DER allows only 0xFF
  // for TRUE.
  const Bytes certReq = DER::tlv(DER::Tag::boolean, Bytes{kBooleanTrue});
  return DER::sequence({DER::integer(1), imprint, certReq});
}

Bytes request(BytesView digest) {
  // Preset so that there is an exception to rethrow even if the loop never runs; rethrowing a null
  // pointer is undefined.
  std::exception_ptr current = std::make_exception_ptr(SigningError(localizedFormat("core_tsa_reason_no_answer")));
  for (const std::string &server : urls()) {
    try {
      return request(digest, server);
    } catch (const std::exception &) {
      current = std::current_exception(); // the next service is tried; the last failure is reported
    }
  }
  std::rethrow_exception(current);
}

Bytes request(BytesView digest, const std::string &server) {
  HTTPRequest http;
  http.url = server;
  http.method = "POST";
  http.headers = {{"Content-Type", "application/timestamp-query"}};
  http.body = requestBody(digest);
  http.timeout = kRequestTimeout;
  const Bytes answer = SyncHTTP::send(http);

  // TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken TimeStampToken OPTIONAL }
  const auto response = DER::parseAllViews(DER::parseView(answer).content);
  if (response.empty()) refuse("?");
  const auto statusInfo = DER::parseAllViews(response[0].content);
  if (statusInfo.empty()) throw DER::DERError();
  const auto status = statusInfo[0].intValue();
  if (!status) refuse("?");
  // Both granting statuses need a token as the second element. A granted status without one falls
  // through and is refused with its own number, "0" or "1".
  if ((*status == kGranted || *status == kGrantedWithMods) && response.size() > 1) {
    if (!std::ranges::equal(tstImprint(response[1]), digest)) refuse("imprint");
    // Copied because the views refer to `answer`, which ends with this function.
    return Bytes(response[1].raw.begin(), response[1].raw.end());
  }
  refuse(std::to_string(*status));
}

Bytes tstImprint(const DER::View &token) {
  namespace Tag = DER::Tag;
  const CMS::EncapsulatedContent content =
      CMS::EncapsulatedContent::read(CMS::SignedData::read(token.raw).encapContentInfo);
  if (content.type.oidString() != OID::tstInfo || !content.content) throw DER::DERError();
  // TSTInfo ::= SEQUENCE { version INTEGER, policy TSAPolicyId, messageImprint MessageImprint, ... }
  DER::Cursor tstInfo(DER::parseView(content.content->content, Tag::sequence).content);
  // Version and policy are read only to reach the imprint. The fields behind it, such as serial
  // number and time, are left unread, so finish() is not called on this cursor.
  tstInfo.read(Tag::integer);
  tstInfo.read(Tag::oid);
  // MessageImprint ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier, hashedMessage OCTET STRING }
  DER::Cursor imprint(tstInfo.read(Tag::sequence).content);
  imprint.read(Tag::sequence);
  const DER::View hashed = imprint.read(Tag::octetString);
  imprint.finish();
  return Bytes(hashed.content.begin(), hashed.content.end());
}

Bytes tstImprint(const DER::Node &token) { return tstImprint(token.view()); }

std::string reason(const std::exception &error) {
  if (const auto *transport = dynamic_cast<const URLError *>(&error)) {
    // "No internet" only for the offline conditions: no network, a connection lost on the way, a name
    // that does not resolve. A host that refuses the connection was reached: that service did not answer.
    switch (transport->code()) {
    case URLError::Code::notConnectedToInternet:
    case URLError::Code::networkConnectionLost:
    case URLError::Code::cannotFindHost:
    case URLError::Code::dnsLookupFailed: return localizedFormat("core_tsa_reason_offline");
    default: return localizedFormat("core_tsa_reason_no_answer");
    }
  }
  // Here the service did answer, but without a usable token.
  if (dynamic_cast<const SigningError *>(&error) || dynamic_cast<const DER::DERError *>(&error))
    return localizedFormat("core_tsa_reason_refused");
  return localizedFormat("core_tsa_reason_no_answer");
}

} // namespace TimestampClient
