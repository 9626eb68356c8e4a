/*
 * Joins the model, the window and the tray: user actions change the model or call a replaceable
 * action, and the views are told what to redraw. A timer drives the refresh, which plans on the
 * interface's thread, probes on a pool thread and publishes the answers back on the interface's
 * thread, so the pool does not touch the model. When the application quits, aboutToQuit stops the
 * host.
 */
#include "helper_ui.h"

#include "helper_tray.h"
#include "helper_window.h"

#include "common/localized.h"

#include <QApplication>
#include <QMessageBox>

// model_ has to be built before the views, because the tray's constructor already reads it through
// the reference to this object.
HelperUi::HelperUi(StatusProbes probes, UiActions actions)
    : model_(std::move(probes)), actions_(std::move(actions)), window_(std::make_unique<HelperWindow>(*this)),
      tray_(std::make_unique<HelperTray>(*this)) {
  refreshTimer_.setInterval(HelperModel::kRefreshInterval);
  connect(&refreshTimer_, &QTimer::timeout, this, &HelperUi::refresh);
  // The tray keeps the application alive: closing the window only hides it.
  QApplication::setQuitOnLastWindowClosed(false);
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (actions_.stopService) actions_.stopService();
  });
  window_->showVersion(actions_.version);
}

// Probes not started yet are dropped: their answers would have nowhere to go. Running ones are
// waited for by the pool itself.
HelperUi::~HelperUi() { probePool_.clear(); }

void HelperUi::start(bool launchedAtLogin) {
  if (!refreshTimer_.isActive()) {
    refresh();
    refreshTimer_.start();
  }
  tray_->show();
  if (!launchedAtLogin) openWindow();
}

void HelperUi::refresh() {
  const HelperModel::Plan plan = model_.startRefresh();
  const bool loginItem = model_.loginItem();
  tray_->showLoginItem(loginItem);
  window_->showLoginItem(loginItem);
  // The job takes copies of the probes and the plan, so it needs nothing from the model while it
  // runs.
  probePool_.start([this, probes = model_.probes(), plan] {
    HelperModel::Snapshot snapshot = HelperModel::probe(probes, plan);
    QMetaObject::invokeMethod(
        this, [this, snapshot = std::move(snapshot)]() mutable { show(model_.publish(std::move(snapshot))); },
        Qt::QueuedConnection);
  });
}

void HelperUi::refreshNow() {
  HelperModel::Changes changes = model_.refresh();
  // Flags the login item as changed whatever the model found, so that the views show it again.
  changes.loginItem = true;
  show(changes);
}

void HelperUi::show(const HelperModel::Changes &changes) {
  window_->showChanges(changes);
  tray_->showChanges(changes);
}

void HelperUi::setUpdate(UpdateState update) {
  if (model_.setUpdate(std::move(update))) window_->showUpdate();
}

void HelperUi::openWindow() {
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void HelperUi::restartService() {
  model_.restartService();
  window_->showMessages();
  // An immediate refresh could measure the service in the middle of its restart.
  QTimer::singleShot(HelperModel::kRestartSettle, this, &HelperUi::refresh);
}

void HelperUi::setLoginItem(bool on) {
  model_.setLoginItem(on);
  // The views get the value read back from the model, not `on`, so the check mark shows what the
  // model holds even if the change did not take.
  tray_->showLoginItem(model_.loginItem());
  window_->showLoginItem(model_.loginItem());
  window_->showMessages();
}

void HelperUi::openStore(HelperBrowser browser) {
  if (actions_.openUrl) actions_.openUrl(storeURL(browser));
}

void HelperUi::openHelp() {
  if (actions_.openUrl) actions_.openUrl(HelperModel::helpURL());
}

void HelperUi::showAbout() {
  QMessageBox::about(nullptr, QString::fromStdString(localizedFormat("helper_menu_about")),
                     QString::fromStdString(localizedFormat("helper_about_text", {actions_.version})));
}

void HelperUi::checkUpdate() {
  if (actions_.checkUpdate) actions_.checkUpdate();
  openWindow();
}

void HelperUi::installUpdate() {
  if (actions_.installUpdate) actions_.installUpdate();
}

void HelperUi::askUninstall() {
  openWindow();
  model_.setAskUninstall(true);
  window_->showUninstallQuestion();
}

void HelperUi::uninstall() {
  if (actions_.uninstall) actions_.uninstall();
  // Quitting raises aboutToQuit as the event loop ends, so stopService still runs after the
  // uninstall action.
  quit();
}

void HelperUi::quit() { QCoreApplication::quit(); }
