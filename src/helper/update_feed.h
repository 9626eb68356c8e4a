#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// What the update feed announces for one product.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> packageURL; // nothing when missing or not a text
  std::string packageSHA256;             // trimmed and lower-case; empty when missing
};

// The feed's body is not a JSON object.
class UpdateFeedError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

namespace UpdateFeed {

// This platform's product in the feed's "urunler" object.
inline constexpr std::string_view kProductKey = "linux_helper";

// The feed's entry for `productKey`: nothing when "urunler", the product or its "surum" is missing or of
// another type (a feed without this product means there is nothing newer). Throws UpdateFeedError when
// `body` is not a JSON object.
std::optional<UpdateOffer> read(std::string_view body, std::string_view productKey = kProductKey);

} // namespace UpdateFeed
