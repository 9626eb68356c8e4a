#pragma once

#include "service_state.h"

#include <map>
#include <optional>
#include <string>

// The status JSON that `--durum` prints: what the helper knows about itself, its service, its login
// item and the browser extensions.
namespace HelperStatus {

inline constexpr const char *kProduct = "com.trannick.plimo.browserhelper";

struct Facts {
  std::string version;             // the application folder's short version, "?" when unknown
  std::optional<std::string> host; // the host program in the application folder
  ServiceState service = ServiceState::stopped;
  bool loginItem = false;
  std::map<std::string, bool> extensions; // installed browser's key → whether the product's extension is there
};

// The facts of the running program with `service` as the service state.
Facts gather(ServiceState service);

// The facts as a JSON object with exactly the keys "product", "version", "host", "service",
// "login_item" and "extensions", pretty-printed with sorted keys.
std::string json(const Facts &facts);

} // namespace HelperStatus
