#pragma once

#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

// What OpenSSL itself reads from a PEM certificate, to hold the host's description against: "notBefore"
// and "notAfter" as "yyyy-MM-dd HH:mm:ssZ", "serial" in upper-case hexadecimal, "sha1 Fingerprint" with
// colons. `log` receives OpenSSL's output.
inline std::map<std::string, std::string> opensslFields(const std::filesystem::path &pem,
                                                        const std::filesystem::path &log) {
  runProgram({"openssl", "x509", "-in", pem.string(), "-noout", "-dates", "-dateopt", "iso_8601", "-serial",
              "-fingerprint", "-sha1"},
             log);
  std::map<std::string, std::string> fields;
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);)
    if (const auto equals = line.find('='); equals != std::string::npos)
      fields[line.substr(0, equals)] = line.substr(equals + 1);
  return fields;
}

// "2026-01-31 12:00:00Z" -> "2026-01-31T12:00:00Z", the form of the host's replies.
inline std::string isoFromOpenssl(std::string date) {
  if (const auto space = date.find(' '); space != std::string::npos) date[space] = 'T';
  return date;
}
