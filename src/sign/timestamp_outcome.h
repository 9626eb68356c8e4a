#pragma once

#include <optional>
#include <string>

// What happened with the signature time-stamp of one signing: created by the sign command, filled by
// the CMS signer, read by the sign command afterwards.
struct TimestampOutcome {
  bool requested = false;           // a time-stamp was asked for
  bool added = false;               // a token was put into the signature
  std::optional<std::string> error; // localized reason when no time-stamp was obtained
};
