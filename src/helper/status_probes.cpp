/*
 * Binds the status model's questions to a live service, the login item and the extension
 * detection.
 */
#include "status_probes.h"

#include "login_item.h"

// The lambdas keep a reference to `service`, so it must outlive the returned probes and their
// copies.
StatusProbes StatusProbes::of(HelperService &service) {
  return {
      .measure = [&service] { return service.measure(); },
      .extensions = &BrowserExtensionState::measure,
      .portHolder = [&service] { return service.portHolder(); },
      .cardStatus = [&service] { return service.cardStatus(); },
      .supervisor = [&service] { return service.record(); },
      .loginItemEnabled = &LoginItem::enabled,
      .setLoginItem = &LoginItem::set,
      .restartService = [&service] { service.restart(); },
  };
}
