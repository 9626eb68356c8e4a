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
  std::string os;   // "macOS" or "Windows"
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

// The first macOS driver of the type.
std::optional<Driver> driverForThisMac(const std::optional<CardType> &type);

// Whether a driver for the type seems installed among the PKCS #11 candidate paths.
bool driverInstalled(const std::optional<CardType> &type, const std::vector<std::string> &libraries);

} // namespace CardTypes
