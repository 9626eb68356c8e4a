#pragma once

#include "helper/helper_model.h"

#include <QMenu>
#include <QSystemTrayIcon>

class HelperUi;
class QAction;

// The tray icon and its menu: the status line, the window, restart, the login item, the browser
// extensions, updates, help, about, uninstall and quit.
class HelperTray {
public:
  explicit HelperTray(HelperUi &ui);

  void show();
  void showChanges(const HelperModel::Changes &changes);
  void showLoginItem(bool on);

  QMenu &menu() { return menu_; }
  QMenu &extensionMenu() { return *extensionMenu_; }
  QSystemTrayIcon &icon() { return icon_; }

private:
  void showExtensions();

  HelperUi &ui_;
  QMenu menu_;
  QMenu *extensionMenu_ = nullptr;
  QAction *statusAction_ = nullptr;
  QAction *loginAction_ = nullptr;
  QSystemTrayIcon icon_;
};
