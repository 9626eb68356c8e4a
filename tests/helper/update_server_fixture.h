#pragma once

#include "support/background_program.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// tests/fixtures/update_server.py on a free loopback port, serving a package of a few megabytes signed
// with a key pair made for this fixture. Its routes and fault modes are listed in the script.
class UpdateServer {
public:
  // Announces `version` in the feed; the "not-newer" mode announces `current` instead.
  UpdateServer(const std::string &version, const std::string &current);

  // https://127.0.0.1:PORT/MODE/NAME
  std::string url(const std::string &mode, const std::string &name) const;
  // The certificate the server presents, to be trusted for https.
  std::filesystem::path tlsCertificate() const { return folder_ / "tls-cert.pem"; }
  // The public half of the package's signing key (PEM).
  std::filesystem::path publicKey() const { return folder_ / "public.pem"; }
  // The bytes of the package.
  std::string package() const { return readFile(folder_ / "velmora.deb"); }
  // The paths requested so far, in order.
  std::vector<std::string> requests() const;

private:
  TempDir folder_{"velmora-update-server-"};
  std::optional<BackgroundProgram> server_;
  std::uint16_t port_ = 0;
};
