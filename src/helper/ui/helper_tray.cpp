/*
 * Builds the tray icon and its menu, passes the user's choices on to the interface object, and
 * redraws from that object's model. The constructor reads the model at once, so the model must
 * exist before the tray. Later changes come in through showChanges, which touches just the parts
 * flagged as changed. The extension submenu starts empty and is filled by the first change that
 * flags extensions.
 */
#include "helper_tray.h"

#include "helper_ui.h"

#include "common/localized.h"

#include <QIcon>
#include <QKeySequence>

namespace {

QString text(std::string_view key) { return QString::fromStdString(localizedFormat(key)); }

} // namespace

HelperTray::HelperTray(HelperUi &ui) : ui_(ui) {
  statusAction_ = menu_.addAction(QString::fromStdString(ui_.model().statusLine()));
  statusAction_->setEnabled(false);
  menu_.addSeparator();
  QObject::connect(menu_.addAction(text("helper_menu_open")), &QAction::triggered, &ui_, &HelperUi::openWindow);
  QObject::connect(menu_.addAction(text("helper_restart")), &QAction::triggered, &ui_, &HelperUi::restartService);
  loginAction_ = menu_.addAction(text("helper_startup_label"));
  loginAction_->setCheckable(true);
  loginAction_->setChecked(ui_.model().loginItem());
  // triggered fires for the user's choice and not for setChecked, so showing the model's value
  // does not send it back as a request.
  QObject::connect(loginAction_, &QAction::triggered, &ui_, &HelperUi::setLoginItem);
  menu_.addSeparator();
  extensionMenu_ = menu_.addMenu(text("helper_extension_header"));
  QObject::connect(menu_.addAction(text("helper_update_check")), &QAction::triggered, &ui_, &HelperUi::checkUpdate);
  QObject::connect(menu_.addAction(text("helper_menu_help")), &QAction::triggered, &ui_, &HelperUi::openHelp);
  QObject::connect(menu_.addAction(text("helper_menu_about")), &QAction::triggered, &ui_, &HelperUi::showAbout);
  menu_.addSeparator();
  QObject::connect(menu_.addAction(text("helper_uninstall")), &QAction::triggered, &ui_, &HelperUi::askUninstall);
  QAction *quit = menu_.addAction(text("helper_menu_quit"));
  quit->setShortcut(QKeySequence::Quit);
  QObject::connect(quit, &QAction::triggered, &ui_, &HelperUi::quit);

  icon_.setIcon(QIcon(QStringLiteral(":/velmora-browser-helper.svg")));
  icon_.setContextMenu(&menu_);
  icon_.setToolTip(statusAction_->text());
  // A click on the icon itself opens the window; the menu belongs to the other button.
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &ui_, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) ui_.openWindow();
  });
}

void HelperTray::show() { icon_.show(); }

void HelperTray::showChanges(const HelperModel::Changes &changes) {
  if (changes.state) {
    statusAction_->setText(QString::fromStdString(ui_.model().statusLine()));
    // The tooltip repeats the menu's status line, so both change together.
    icon_.setToolTip(statusAction_->text());
  }
  if (changes.extensions) showExtensions();
  if (changes.loginItem) showLoginItem(ui_.model().loginItem());
}

void HelperTray::showLoginItem(bool on) { loginAction_->setChecked(on); }

void HelperTray::showExtensions() {
  // Clearing also deletes the old entries, since the submenu owns them, and their connections go
  // with them.
  extensionMenu_->clear();
  for (const BrowserExtensionState &extension : ui_.model().extensions()) {
    QAction *action = extensionMenu_->addAction(QString::fromUtf8(HelperModel::displayName(extension.browser)));
    action->setCheckable(true);
    action->setChecked(extension.installed);
    // The entry shows whether the extension is there; choosing it leads to the store, it changes nothing.
    QObject::connect(action, &QAction::triggered, &ui_, [this, action, extension] {
      // Qt has already flipped the check mark by the time this runs, so it is put back: for an
      // installed extension the click cleared it and this sets it again.
      action->setChecked(extension.installed);
      ui_.openStore(extension.browser);
    });
  }
}
