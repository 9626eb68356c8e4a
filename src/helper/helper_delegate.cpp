/*
 * Starts supervision before offering the login item; ending only shuts supervision down.
 */
#include "helper_delegate.h"

#include "login_item.h"

void HelperDelegate::finishLaunching() {
  service_.start();
  LoginItem::offerOnFirstRun();
}

void HelperDelegate::terminate() { service_.shutDown(); }
