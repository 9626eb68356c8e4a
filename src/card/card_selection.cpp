/*
 * Reads the recorded serial and matches it against the tokens' serials; both sides go through
 * trimmed, so padding does not affect the comparison.
 */
#include "card/card_selection.h"

#include "common/user_paths.h"
#include "common/utf8.h"

#include <fstream>
#include <iterator>

namespace CardSelection {

std::filesystem::path file() { return UserPaths::applicationSupport() / "Velmora" / "secili-kart.txt"; }

std::string_view trimmed(std::string_view text) {
  // The explicit length 2 is needed because the literal starts with a NUL, which would otherwise
  // end it at once.
  constexpr std::string_view kPadding("\0 ", 2);
  const auto first = text.find_first_not_of(kPadding);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kPadding) - first + 1);
}

std::optional<std::string> selectedSerial() {
  std::ifstream in(file(), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool notUtf8 = repairedUtf8(content).has_value(); // a repair was needed
  if (in.bad() || notUtf8) return std::nullopt;
  const std::string_view serial = trimmed(content);
  if (serial.empty()) return std::nullopt;
  return std::string(serial);
}

SlotChoice slotIndex(const std::vector<std::string> &serials, const std::optional<std::string> &selected) {
  if (serials.empty()) return {-1, "NO_TOKEN"};
  const std::string_view wanted = selected ? trimmed(*selected) : std::string_view{};
  // A blank choice must not be compared, or it would match the empty text of an unreadable token.
  if (!wanted.empty())
    for (std::size_t i = 0; i < serials.size(); ++i)
      if (trimmed(serials[i]) == wanted) return {static_cast<int>(i), std::nullopt};
  // A lone token is used even when its serial differs from the choice: {"A"} with "B" gives index
  // 0.
  if (serials.size() == 1) return {0, std::nullopt};
  return {-1, "CARD_SELECTION_REQUIRED"};
}

} // namespace CardSelection
