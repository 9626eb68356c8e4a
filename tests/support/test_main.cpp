#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Tests never see the developer's real home, settings or journal, nor the machine's own smart-card
// readers, and never reach a network service outside loopback: the time-stamp and update addresses
// point at a closed loopback port unless a test sets its own.
int main(int argc, char **argv) {
  TempDir home("velmora-home-");
  const auto set = [](const char *name, const std::filesystem::path &value) {
    std::filesystem::create_directories(value);
    setenv(name, value.c_str(), 1);
  };
  set("HOME", home.path());
  set("XDG_CONFIG_HOME", home / "config");
  set("XDG_STATE_HOME", home / "state");
  set("XDG_DATA_HOME", home / "data");
  set("XDG_CACHE_HOME", home / "cache");
  set("XDG_RUNTIME_DIR", home / "runtime");
  set("TMPDIR", home / "tmp");
  setenv("TESMER_TSA_URLS", "http://127.0.0.1:9/tsa", 1);
  setenv("VELMORA_UPDATE_FEED", "http://127.0.0.1:9/version.json", 1);
  // A PC/SC socket nobody serves: no readers, unless a test starts its own pcscd.
  setenv("PCSCLITE_CSOCK_NAME", (home / "runtime" / "no-pcscd.comm").c_str(), 1);
  setenv("LANGUAGE", "en", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
