#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// One smart-card reader as the system's smart-card service reports it.
struct ReaderState {
  std::string reader;
  bool cardPresent = false;
  std::string atr; // upper-case hexadecimal; empty when no usable card
  bool mute = false;
  bool operator==(const ReaderState &) const = default;
};

namespace CardMonitor {

// What the smart-card service said about one reader.
enum class SlotState { missing, empty, probing, muteCard, validCard };

// The reader state for a slot in `state` whose card answered with `atr`.
ReaderState readerState(const std::string &name, SlotState state, const std::vector<std::uint8_t> &atr);

// The readers the PC/SC service knows, sorted by name. No service or no reader gives an empty list.
std::vector<ReaderState> snapshot();

// One JSON-ready row per reader, in order: the recognised card type, the driver it needs and whether a
// driver seems installed among `libraries` (the PKCS #11 candidate paths).
boost::json::array rows(const std::vector<ReaderState> &readers, const std::vector<std::string> &libraries);

} // namespace CardMonitor
