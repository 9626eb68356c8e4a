#pragma once

#include "browser_extension_state.h"
#include "card_status.h"
#include "helper_service.h"
#include "service_state.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Everything the status model asks the world, as plain functions: the real supervisor, extension
// detection and login item in the program, other real processes in tests. The first five may block
// (the service's health check, the card query, the port probe) and are called off the interface's thread.
struct StatusProbes {
  std::function<ServiceState()> measure;
  std::function<std::vector<BrowserExtensionState>()> extensions;
  std::function<std::optional<std::string>()> portHolder;
  std::function<std::optional<CardStatus>()> cardStatus;
  std::function<SupervisorRecord()> supervisor;
  std::function<bool()> loginItemEnabled;
  std::function<bool(bool on)> setLoginItem;
  std::function<void()> restartService;

  // The real world: `service` for the port, the card and the child's record, the profiles and the
  // extension-seen record for the extensions, the autostart entry for the login item.
  static StatusProbes of(HelperService &service);
};
