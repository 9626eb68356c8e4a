#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small built-in table of known cards, recognised by their answer-to-reset (ATR), with the driver
// package each needs. (`CardTypes::hex` lives with the encoders in common/encoding.h.)
namespace CardTypes {

struct Driver {
  std::string name;
  std::string os;   // the platform it installs on, as `kThisOs` spells it: "macOS", "Windows", "Linux"
  std::string arch; // "universal", "x64" or "x86"
  std::string url;
  std::string sha256;
  long long bytes = 0;
  bool operator==(const Driver &) const = default;
};

struct CardType {
  std::string atr; // normalized ATR, or a pattern for the generic entry
  std::string name;
  std::string issuer;
  std::string source;
  std::vector<Driver> drivers;
  bool operator==(const CardType &) const = default;
};

// The known cards, in lookup order.
const std::vector<CardType> &all();

// The card type answered for any other ATR of the same card family.
const CardType &genericAkis();

// Upper case, hexadecimal digits only.
std::string normalize(std::string_view atr);

// True for a normalized ATR of the family: "3B9F", any fifth byte, then "8131FE4580655443".
bool isAkis(std::string_view normalized);

// The exact table entry for the ATR, else the generic family entry, else nothing.
std::optional<CardType> find(std::string_view atr);

// The platform this program was built for, as the table's `os` column spells it.
#if defined(__APPLE__)
inline constexpr std::string_view kThisOs = "macOS";
#elif defined(_WIN32)
inline constexpr std::string_view kThisOs = "Windows";
#else
inline constexpr std::string_view kThisOs = "Linux";
#endif

// The first driver of the type for the platform `os`; nothing for no type or when the table has no
// package for that platform (a user is better told nothing than offered a package that cannot install).
std::optional<Driver> driverFor(const std::optional<CardType> &type, std::string_view os);

// The first driver of the type for this machine's platform.
std::optional<Driver> driverForThisMachine(const std::optional<CardType> &type);

// Whether a driver for the type seems installed among the PKCS #11 candidate paths.
bool driverInstalled(const std::optional<CardType> &type, const std::vector<std::string> &libraries);

} // namespace CardTypes
