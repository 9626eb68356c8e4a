#pragma once

#include "helper/helper_model.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class HelperTray;
class HelperWindow;

// What the interface does to the world beyond the model; replaceable so tests record the calls instead
// of opening a browser or removing the product.
struct UiActions {
  std::function<void(const std::string &url)> openUrl;
  std::function<void()> checkUpdate;   // starts one feed check
  std::function<void()> installUpdate; // installs the version offered
  std::function<void()> uninstall;     // removes the product; the application quits right after it
  std::function<void()> stopService;   // ends the supervised host when the application quits
  std::string version;                 // the application's short version
};

// The tray icon, its menu and the main window over one status model: the views show the model and
// send the user's actions here. The model is refreshed by a timer, its probes on a thread pool of
// its own so that a slow service never blocks the interface.
class HelperUi : public QObject {
  Q_OBJECT
public:
  HelperUi(StatusProbes probes, UiActions actions);
  ~HelperUi() override;

  // Refreshes once and starts the refresh timer (once), shows the tray icon, and shows the window
  // unless the application was started at login.
  void start(bool launchedAtLogin);

  // One refresh on the calling thread, then the views: for a first picture without waiting.
  void refreshNow();
  // Shows the update checker's state in the window.
  void setUpdate(UpdateState update);

  HelperModel &model() { return model_; }
  HelperWindow &window() { return *window_; }
  HelperTray &tray() { return *tray_; }

  // The user's actions, from the menu and the window.
  void openWindow();
  void restartService();
  void setLoginItem(bool on);
  void openStore(HelperBrowser browser);
  void openHelp();
  void showAbout();
  void checkUpdate();
  void installUpdate();
  void askUninstall();
  void uninstall();
  void quit();

private:
  void refresh();
  void show(const HelperModel::Changes &changes);

  HelperModel model_;
  UiActions actions_;
  std::unique_ptr<HelperWindow> window_;
  std::unique_ptr<HelperTray> tray_;
  QTimer refreshTimer_;
  // Last member, so it is destroyed first: it waits for running probes, whose results are then
  // delivered to a still complete object or dropped with it.
  QThreadPool probePool_;
};
