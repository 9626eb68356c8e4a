#pragma once

#include <array>
#include <string_view>

// The origins the product's browser extension calls from.
namespace ExtensionOrigins {

// Its Chromium builds (Chrome, Edge, Opera), compared without trailing slashes.
inline constexpr std::array<std::string_view, 3> kChromium = {"chrome-extension://pkhjgnaofbeldmcipkhjgnaofbeldmci/",
                                                              "chrome-extension://glcpanhkbfoimejdglcpanhkbfoimejd/",
                                                              "chrome-extension://nfaobkpjdlhcgmeinfaobkpjdlhcgmei/"};

// Firefox gives every installation its own identifier, so any origin of this scheme counts.
inline constexpr std::string_view kFirefoxScheme = "moz-extension://";

// The Firefox add-on's own identifier, which native-messaging manifests name in allowed_extensions.
inline constexpr std::string_view kFirefoxAddonId = "tesmer-signer@velmora.com.tr";

} // namespace ExtensionOrigins
