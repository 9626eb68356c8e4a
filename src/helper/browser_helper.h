#pragma once

#include "helper_service.h"

// The helper application's life apart from its window and tray, which sit on it: what it does once
// launching has finished, and when it ends. Nothing here fails visibly.
class BrowserHelper {
public:
  explicit BrowserHelper(HelperService &service = HelperService::shared()) : service_(service) {}

  // Starts supervising the host service.
  void finishLaunching();
  // Ends the supervised host.
  void terminate();

  HelperService &service() { return service_; }

private:
  HelperService &service_;
};
