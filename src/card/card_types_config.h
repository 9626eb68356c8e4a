#pragma once

// Download addresses and expected SHA-256 digests of the card drivers the reader rows point users to,
// and the public page listing the country's electronic-certificate service providers. They are release
// configuration: set them here, in one place, from the issuer's and the authority's published values.
// Until then they point at a reserved, never-resolving domain (RFC 2606) with a digest no download can
// match, so nothing is fetched or accepted by mistake.
namespace CardTypesConfig {

inline constexpr const char *kAkiaMacUniversalUrl =
    "https://drivers.card-issuer.invalid/akia/6.5.4/macos-universal.pkg";
inline constexpr const char *kAkiaMacUniversalSha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

inline constexpr const char *kAkiaWindowsX64Url = "https://drivers.card-issuer.invalid/akia/6.5.4/windows-x64.msi";
inline constexpr const char *kAkiaWindowsX64Sha256 = "0000000000000000000000000000000000000000000000000000000000000000";

inline constexpr const char *kAkiaWindowsX86Url = "https://drivers.card-issuer.invalid/akia/6.5.4/windows-x86.msi";
inline constexpr const char *kAkiaWindowsX86Sha256 = "0000000000000000000000000000000000000000000000000000000000000000";

inline constexpr const char *kProviderListUrl = "https://authority.invalid/electronic-certificate-service-providers";

} // namespace CardTypesConfig
