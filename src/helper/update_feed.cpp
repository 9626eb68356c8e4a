/*
 * Parses the update feed and picks out one product's offer. A body that is not a JSON object
 * throws, while a missing product or version gives nothing; a missing package address or digest
 * still gives an offer, with that field empty.
 */
#include "update_feed.h"

#include "service/protocol_text.h"

#include <boost/json.hpp>

namespace UpdateFeed {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Makes the digest comparable with the lower-case text that UpdateVerification::verify expects: "
// AB12 " becomes "ab12". Length and characters are not checked.
std::string normalisedDigest(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return LocalHTTP::lowerAscii(text);
}

// A missing key and a value of another type both give null. The pointer refers into the parsed
// feed and is valid only as long as that lives.
const boost::json::object *objectAt(const boost::json::object &parent, std::string_view key) {
  const boost::json::value *found = parent.if_contains(key);
  return found ? found->if_object() : nullptr;
}

const boost::json::string *textAt(const boost::json::object &parent, std::string_view key) {
  const boost::json::value *found = parent.if_contains(key);
  return found ? found->if_string() : nullptr;
}

} // namespace

std::optional<UpdateOffer> read(std::string_view body, std::string_view productKey) {
  boost::system::error_code error;
  const boost::json::value feed = boost::json::parse(body, error);
  if (error || !feed.is_object()) throw UpdateFeedError("the update feed is not a JSON object");

  const boost::json::object *products = objectAt(feed.get_object(), "urunler");
  const boost::json::object *product = products ? objectAt(*products, productKey) : nullptr;
  const boost::json::string *version = product ? textAt(*product, "surum") : nullptr;
  if (!version) return std::nullopt;

  // The texts are copied, since the parsed feed ends with this function.
  UpdateOffer offer{std::string(*version), std::nullopt, ""};
  if (const auto *url = textAt(*product, "paketUrl")) offer.packageURL = std::string(*url);
  if (const auto *digest = textAt(*product, "paketSha256")) offer.packageSHA256 = normalisedDigest(*digest);
  return offer;
}

} // namespace UpdateFeed
