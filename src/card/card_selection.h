#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which of the inserted tokens the system signs with: the one whose serial the user chose (recorded in
// a small file by other programs of the product), or the only one. With several tokens and no usable
// choice it refuses to guess.
namespace CardSelection {

// The selection file in the product's settings folder.
std::filesystem::path file();

// `text` without the NUL characters and blanks around it (tabs and newlines stay).
std::string_view trimmed(std::string_view text);

// The recorded serial, read afresh on every call; nothing when the file is missing, unreadable or blank.
std::optional<std::string> selectedSerial();

struct SlotChoice {
  int index = -1;                   // -1: no token can be used
  std::optional<std::string> error; // then "NO_TOKEN" or "CARD_SELECTION_REQUIRED"
  bool operator==(const SlotChoice &) const = default;
};

// The index among `serials` (slot order; empty text for an unreadable token) to use, given `selected`.
SlotChoice slotIndex(const std::vector<std::string> &serials, const std::optional<std::string> &selected);

} // namespace CardSelection
