#pragma once

#include "helper_service.h"

// The helper application's life apart from its window and tray, which sit on it: what it does once
// launching has finished, and when it ends. Nothing here fails visibly.
class HelperDelegate {
public:
  explicit HelperDelegate(HelperService &service = HelperService::shared()) : service_(service) {}

  // Starts supervising the host service, then switches the login item on if this is the user's first
  // run. Manifests that point into the application folder stay: here they are the user's own
  // registration (--register), not leftovers of an earlier installation.
  void finishLaunching();
  // Ends the supervised host.
  void terminate();

  HelperService &service() { return service_; }

private:
  HelperService &service_;
};
