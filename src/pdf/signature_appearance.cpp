/*
 * Computes where the stamp and the hand signature go and converts the options to and from JSON.
 * Positions are stored as fractions of the page and become points in `stampOrigin`. The `read...`
 * helpers share one contract: a missing or null key leaves the target at its default and counts as
 * success, so `fromJson` can chain them.
 */
#include "pdf/signature_appearance.h"

#include <algorithm>
#include <cmath>

namespace {

double fraction(double value, double size) {
  if (value <= 0) return 0;
  if (value > 1) return size;
  return value * size;
}

// Reads one optional key into `target`; false when the value has the wrong type.
bool readBool(const boost::json::object &json, std::string_view key, bool &target) {
  const auto *value = json.if_contains(key);
  if (!value || value->is_null()) return true;
  if (!value->is_bool()) return false;
  target = value->get_bool();
  return true;
}

bool readNumber(const boost::json::object &json, std::string_view key, double &target) {
  const auto *value = json.if_contains(key);
  if (!value || value->is_null()) return true;
  if (!value->is_number()) return false;
  target = value->to_number<double>();
  return true;
}

// The conversion must be exact: 2.0 is accepted as 2, while 2.5, a string or a value beyond 64
// bits fails.
bool readInteger(const boost::json::object &json, std::string_view key, std::int64_t &target) {
  const auto *value = json.if_contains(key);
  if (!value || value->is_null()) return true;
  boost::system::error_code error;
  const auto integer = value->to_number<std::int64_t>(error);
  if (error) return false;
  target = integer;
  return true;
}

template <typename Enum> bool readEnum(const boost::json::object &json, std::string_view key, Enum &target, int count) {
  // Starting from the current value lets a missing key pass the range check. `count` must match
  // the number of enumerators: with 3, the values 0 to 2 are accepted.
  std::int64_t raw = static_cast<std::int64_t>(target);
  if (!readInteger(json, key, raw) || raw < 0 || raw >= count) return false;
  target = static_cast<Enum>(raw);
  return true;
}

} // namespace

// On a 595 x 842 page the largest offsets are 595 - 268 = 327 and 842 - 74 = 768, so x = 0.9 gives
// 535.5 and is cut to 327. On a page narrower than the stamp the limit is 0, not negative.
std::pair<double, double> SignatureAppearance::stampOrigin(double pageWidth, double pageHeight) const {
  return {std::min(std::max(pageWidth - kStampWidth, 0.0), fraction(x, pageWidth)),
          std::min(std::max(pageHeight - kStampHeight, 0.0), fraction(y, pageHeight))};
}

std::vector<std::int64_t> SignatureAppearance::handPages(std::int64_t pageCount) const {
  // Without this check an empty document would yield index -1 for the last page.
  if (pageCount <= 0) return {};
  switch (handPage) {
  case HandPageChoice::first: return {0};
  case HandPageChoice::last: return {pageCount - 1};
  case HandPageChoice::all: break;
  }
  std::vector<std::int64_t> all(static_cast<std::size_t>(pageCount));
  for (std::int64_t i = 0; i < pageCount; ++i) all[static_cast<std::size_t>(i)] = i;
  return all;
}

// Enumerations are stored as their numbers, so reordering the enumerators changes the meaning of
// saved settings.
boost::json::object SignatureAppearance::toJson() const {
  return {{"Gorunur", visible},
          {"Karekod", qrCode},
          {"Sayfa", static_cast<int>(page)},
          {"SayfaNo", pageNumber},
          {"X", x},
          {"Y", y},
          {"ElImza", handSignature},
          {"ElSayfa", static_cast<int>(handPage)},
          {"ElKonum", static_cast<int>(handPosition)}};
}

std::optional<SignatureAppearance> SignatureAppearance::fromJson(const boost::json::value &json) {
  const auto *object = json.if_object();
  if (!object) return std::nullopt;
  SignatureAppearance out;
  // The chain stops at the first bad key, and the partly filled `out` is dropped.
  const bool ok = readBool(*object, "Gorunur", out.visible) && readBool(*object, "Karekod", out.qrCode) &&
                  readEnum(*object, "Sayfa", out.page, 3) && readInteger(*object, "SayfaNo", out.pageNumber) &&
                  readNumber(*object, "X", out.x) && readNumber(*object, "Y", out.y) &&
                  readBool(*object, "ElImza", out.handSignature) && readEnum(*object, "ElSayfa", out.handPage, 3) &&
                  readEnum(*object, "ElKonum", out.handPosition, 5);
  if (!ok) return std::nullopt;
  return out;
}
