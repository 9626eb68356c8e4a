/*
 * Recognises a card by its ATR and picks the driver package for it. find normalizes the text,
 * tries the exact table and then the family pattern; driverFor takes the resulting type and
 * selects by platform. The tables are built on first use and live until the program ends, while
 * the lookups return copies.
 */
#include "card/card_types.h"

#include "card/card_types_config.h"

#include <algorithm>
#include <cctype>

namespace CardTypes {

namespace {

// One row per platform package; reader rows offer the row whose `os` is this platform's. There is no
// Linux package for these cards yet: a row with os "Linux" added here is offered on Linux.
const std::vector<Driver> &akiaDrivers() {
  static const std::vector<Driver> drivers = {
      {"Akia 6.5.4", "macOS", "universal", CardTypesConfig::kAkiaMacUniversalUrl,
       CardTypesConfig::kAkiaMacUniversalSha256, 60'727'337},
      {"Akia 6.5.4", "Windows", "x64", CardTypesConfig::kAkiaWindowsX64Url, CardTypesConfig::kAkiaWindowsX64Sha256,
       65'388'481},
      {"Akia 6.5.4", "Windows", "x86", CardTypesConfig::kAkiaWindowsX86Url, CardTypesConfig::kAkiaWindowsX86Sha256,
       14'044'834},
  };
  return drivers;
}

constexpr const char *kTableSource =
    "Kamu SM duyurusu 15.02.2021 (AKİS 2.2.8 ATR'leri) + Kamu SM driver.xml (AKİS → Akia)";
constexpr std::string_view kAkisPrefix = "3B9F";
constexpr std::string_view kAkisBody = "8131FE4580655443";
// Counted in hex digits: "3B9F" fills 0 to 3 and the free byte 4 and 5, so in "3B9F978131FE..."
// the body starts at 6.
constexpr std::size_t kAkisBodyOffset = 6;

std::string lastComponent(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const std::vector<CardType> &all() {
  static const std::vector<CardType> table = {
      {"3B9F978131FE4580655443D2210831C073F6218081055B", "AKİS 2.2.8 (INF)", "Kamu SM", kTableSource, akiaDrivers()},
      {"3B9F978131FE4580655443E4210831C073F6218081056D", "AKİS 2.2.8 (UKTUM)", "Kamu SM", kTableSource, akiaDrivers()},
      {"3B9F968131FE4580655443D3210831C073F6218081055B", "AKİS 2.2.8 (NXP)", "Kamu SM", kTableSource, akiaDrivers()},
  };
  return table;
}

// Its ATR is a pattern that no exact comparison can match, since normalize drops "?"; find reaches
// this entry through isAkis.
const CardType &genericAkis() {
  static const CardType type = {
      "3B9F??8131FE4580655443", "AKİS e-imza kartı", "TÜBİTAK BİLGEM",
      "pcsc-tools smartcard_list.txt (3B9F9x8131FE4580655443… = AKİS) + Kamu SM driver.xml (AKİS → Akia)",
      akiaDrivers()};
  return type;
}

std::string normalize(std::string_view atr) {
  std::string out;
  // "3b 9f:97" becomes "3B9F97". The unsigned char matters, as isxdigit is undefined for most
  // negative values.
  for (unsigned char c : atr)
    if (std::isxdigit(c)) out += static_cast<char>(std::toupper(c));
  return out;
}

bool isAkis(std::string_view normalized) {
  // The length test, 6 + 16 = 22 digits, comes first so that substr cannot start past the end and
  // throw.
  return normalized.size() >= kAkisBodyOffset + kAkisBody.size() && normalized.starts_with(kAkisPrefix) &&
         normalized.substr(kAkisBodyOffset, kAkisBody.size()) == kAkisBody;
}

std::optional<CardType> find(std::string_view atr) {
  const std::string normalized = normalize(atr);
  if (normalized.empty()) return std::nullopt;
  // Exact entries go first because they also satisfy isAkis and would otherwise be answered as the
  // generic type.
  for (const CardType &type : all())
    if (type.atr == normalized) return type;
  if (isAkis(normalized)) return genericAkis();
  return std::nullopt;
}

std::optional<Driver> driverFor(const std::optional<CardType> &type, std::string_view os) {
  if (!type) return std::nullopt;
  for (const Driver &driver : type->drivers)
    if (driver.os == os) return driver;
  return std::nullopt;
}

std::optional<Driver> driverForThisMachine(const std::optional<CardType> &type) { return driverFor(type, kThisOs); }

bool driverInstalled(const std::optional<CardType> &type, const std::vector<std::string> &libraries) {
  // For an unrecognised card there is no name to look for, so any candidate library counts.
  if (!type) return !libraries.empty();
  return std::any_of(libraries.begin(), libraries.end(), [](const std::string &path) {
    // Only the file name is searched: "/opt/akis/libother.so" does not count,
    // "/usr/lib/libAkisp11.so" does.
    std::string name = lastComponent(path);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("akis") != std::string::npos;
  });
}

} // namespace CardTypes
