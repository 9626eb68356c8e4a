/*
 * Wires the tray application together and runs its event loop. Choices in the interface become
 * jobs on a one-thread pool for update work or direct calls on the delegate, and the updater's
 * news comes back to the interface as queued calls. The delegate is created before the interface
 * and so destroyed after it, which the probes need, since they refer to its service.
 */
#include "helper_application.h"

#include "helper_ui.h"

#include "common/app_bundle.h"
#include "common/user_paths.h"
#include "helper/command_line.h"
#include "helper/helper_bundle.h"
#include "helper/helper_delegate.h"
#include "helper/helper_uninstaller.h"
#include "helper/helper_update.h"
#include "helper/login_item.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace {

// The daily update check is looked at this often; the updater itself decides whether a day has passed.
constexpr std::chrono::hours kUpdateStepInterval{1};

} // namespace

int runHelperApplication(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora-browser-helper.svg")));
  HelperDelegate helper;
  helper.finishLaunching();

  HelperUpdate &update = HelperUpdate::shared();
  // The updater blocks while the network works; it runs here, never on the interface's thread.
  QThreadPool updatePool;
  // One thread makes checks, installs and scheduled steps run one after another.
  updatePool.setMaxThreadCount(1);
  UiActions actions{
      .openUrl = [](const std::string &url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); },
      .checkUpdate = [&] { updatePool.start([&update] { update.check(); }); },
      .installUpdate = [&] { updatePool.start([&update] { update.downloadAndInstall(); }); },
      .uninstall =
          [&] {
            // Outside an application folder the uninstaller leaves manifests and the program alone.
            const auto app = HelperBundle::ownApp().value_or(AppBundle::executablePath().value_or(""));
            HelperUninstaller::run({.app = app, .home = UserPaths::home(), .stopService = [&] { helper.terminate(); }});
          },
      .stopService = [&] { helper.terminate(); },
      .version = HelperBundle::ownVersion().value_or("?"),
  };
  HelperUi ui(StatusProbes::of(helper.service()), std::move(actions));
  // The callback may run on the pool's thread, so the state is copied and handed to the
  // interface's event loop.
  update.onChange([&ui](const UpdateState &state) {
    QMetaObject::invokeMethod(
        &ui, [&ui, state] { ui.setUpdate(state); }, Qt::QueuedConnection);
  });
  ui.setUpdate(update.state());

  const auto openWindow = [&ui] {
    QMetaObject::invokeMethod(
        &ui, [&ui] { ui.openWindow(); }, Qt::QueuedConnection);
  };
  const auto updateStep = [&] {
    updatePool.start([&update, openWindow] { update.scheduledStep(std::chrono::system_clock::now(), openWindow); });
  };
  QTimer updateTimer;
  updateTimer.setInterval(kUpdateStepInterval);
  QObject::connect(&updateTimer, &QTimer::timeout, updateStep);
  // The first step is queued at once; the timer alone would wait an hour.
  updateStep();
  updateTimer.start();

  ui.start(HelperCommandLine::has({argv, static_cast<std::size_t>(argc)}, LoginItem::kLaunchArgument));
  const int status = QApplication::exec();
  // Update jobs may still report to `ui`, so they finish first; then the callback is cleared,
  // because the shared updater would otherwise keep a reference to a destroyed `ui`.
  updatePool.waitForDone();
  update.onChange({});
  return status;
}
