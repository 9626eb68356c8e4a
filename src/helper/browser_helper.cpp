/*
 * Forwards the application's start and end to the service it references.
 */
#include "browser_helper.h"

void BrowserHelper::finishLaunching() { service_.start(); }

void BrowserHelper::terminate() { service_.stop(); }
