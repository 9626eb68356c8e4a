#pragma once

#include <string_view>

// Object identifiers the system reads and writes, in dotted form.
namespace OID {
// PKCS #7 / CMS content types (RFC 5652)
inline constexpr std::string_view data = "1.2.840.113549.1.7.1";
inline constexpr std::string_view signedData = "1.2.840.113549.1.7.2";
inline constexpr std::string_view tstInfo = "1.2.840.113549.1.9.16.1.4";
// CMS attributes (RFC 5652, RFC 5035, RFC 3161)
inline constexpr std::string_view contentType = "1.2.840.113549.1.9.3";
inline constexpr std::string_view messageDigest = "1.2.840.113549.1.9.4";
inline constexpr std::string_view signingTime = "1.2.840.113549.1.9.5";
inline constexpr std::string_view signingCertificateV2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr std::string_view signatureTimeStampToken = "1.2.840.113549.1.9.16.2.14";
// Digest and signature algorithms (RFC 5754, RFC 4055, RFC 5758)
inline constexpr std::string_view sha1 = "1.3.14.3.2.26";
inline constexpr std::string_view sha256 = "2.16.840.1.101.3.4.2.1";
inline constexpr std::string_view sha1WithRSA = "1.2.840.113549.1.1.5";
inline constexpr std::string_view sha256WithRSA = "1.2.840.113549.1.1.11";
inline constexpr std::string_view sha384WithRSA = "1.2.840.113549.1.1.12";
inline constexpr std::string_view sha512WithRSA = "1.2.840.113549.1.1.13";
inline constexpr std::string_view ecdsaWithSHA256 = "1.2.840.10045.4.3.2";
inline constexpr std::string_view ecdsaWithSHA384 = "1.2.840.10045.4.3.3";
inline constexpr std::string_view ecdsaWithSHA512 = "1.2.840.10045.4.3.4";
// Certificate extensions and access methods (RFC 5280)
inline constexpr std::string_view keyUsage = "2.5.29.15";
inline constexpr std::string_view authorityInfoAccess = "1.3.6.1.5.5.7.1.1";
inline constexpr std::string_view crlDistributionPoints = "2.5.29.31";
inline constexpr std::string_view accessOCSP = "1.3.6.1.5.5.7.48.1";
inline constexpr std::string_view accessCAIssuers = "1.3.6.1.5.5.7.48.2";
// Name attributes
inline constexpr std::string_view commonName = "2.5.4.3";
} // namespace OID
