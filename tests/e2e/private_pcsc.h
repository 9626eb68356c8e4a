#pragma once

#include "support/background_program.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A PC/SC stack private to one test: pcscd with the virtual reader driver of vsmartcard-vpcd, in its
// own mount namespace (pcscd always uses /run/pcscd, which gets a private folder bound on it) and its own
// network namespace (vpcd listens on all addresses; there its ports exist only on that namespace's
// loopback). Clients reach it with PCSCLITE_CSOCK_NAME = socket(). Cards are played by
// tests/fixtures/vcard.py inside the same network namespace: a card is in its reader while its object
// lives.
class PrivatePcsc {
public:
  // The two readers vpcd offers.
  static constexpr const char *kFirstReader = "Virtual PCD 00 00";
  static constexpr const char *kSecondReader = "Virtual PCD 00 01";

  // Why this machine cannot run the stack (a package missing, namespaces not permitted), or nothing.
  static std::optional<std::string> unavailable();

  // Starts pcscd and waits until it answers; throws std::runtime_error with its log when it does not.
  PrivatePcsc();
  ~PrivatePcsc();
  PrivatePcsc(const PrivatePcsc &) = delete;
  PrivatePcsc &operator=(const PrivatePcsc &) = delete;

  std::filesystem::path socket() const { return folder_ / "run" / "pcscd.comm"; }

  struct CardOptions {
    int reader = 0;  // 0: kFirstReader, 1: kSecondReader
    std::string atr; // hexadecimal; ignored for a mute card
    bool mute = false;
  };
  // A card inserted now; removed when the returned program is stopped or destroyed.
  BackgroundProgram insert(const CardOptions &card);

  // pcscd's log, for failure messages.
  std::string log() const;

private:
  TempDir folder_{"velmora-pcsc-"};
  std::optional<BackgroundProgram> pcscd_;
  int cards_ = 0;
};
