#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The card the running service reports: ready with the owner's name, or not ready with the reason.
struct CardStatus {
  bool ready = false;
  std::string text;
  bool operator==(const CardStatus &) const = default;
};

// What the service on the port says about the card, asked with the `devices` command.
namespace CardProbe {

// Reads a devices reply: the first device's owner (the common name of its subject, or the whole
// subject when it has none) as ready; else a non-empty "reason_text" as not ready; else nothing.
std::optional<CardStatus> read(std::string_view reply);

// POSTs {"cmd":"devices"} to 127.0.0.1:`port`/api/ext; nothing when no usable answer came within 8
// seconds (the service talks to the card driver for it).
std::optional<CardStatus> ask(std::uint16_t port);

} // namespace CardProbe
