// The tray menu and the main window on a real X display (the test runs under xvfb-run), in the
// language named by VELMORA_TEST_LANGUAGE. Every text is compared with the string table of that
// language read straight from the sources; a picture of each state is saved under
// <build>/ui-screenshots/.
#include "helper/ui/helper_tray.h"
#include "helper/ui/helper_ui.h"
#include "helper/ui/helper_window.h"

#include "common/strings_table.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// An unset or empty variable means English. The language file, the string table, the screenshot
// names and the help address all take the language from here, so they agree within one run.
std::string testLanguage() {
  const char *language = std::getenv("VELMORA_TEST_LANGUAGE");
  return language && *language ? language : "en";
}

// The table the interface must show, read without the product's lookup.
const StringsTable &table() {
  // A function-local static: the file is read at the first call, and the returned reference stays
  // valid for the rest of the process.
  static const StringsTable helper = loadStringsTable(std::filesystem::path(VELMORA_SOURCE_DIR) / "resources" /
                                                      (testLanguage() + ".lproj") / "Helper.strings");
  return helper;
}

// A key missing from the table fails the test but does not end it: the key itself is returned, so
// the end iterator is not dereferenced and the later comparisons still run.
QString expected(const std::string &key, std::initializer_list<std::string_view> arguments = {}) {
  const auto found = table().find(key);
  EXPECT_NE(found, table().end()) << key;
  return QString::fromStdString(found == table().end() ? key : formatMessage(found->second, arguments));
}

// What the probes report; each test sets the world it needs.
struct World {
  // The tests fill this struct by position, as in World{state, extensions, card, supervisor,
  // true}, so the order of the fields matters.
  ServiceState state = ServiceState::helper;
  std::vector<BrowserExtensionState> extensions{};
  std::optional<CardStatus> card{};
  SupervisorRecord supervisor{};
  bool loginItem = false;
  int restarts = 0;
};

// What the interface asked of the world beyond the model.
struct Calls {
  std::vector<std::string> urls;
  int uninstalls = 0;
  int serviceStops = 0;
  int updateChecks = 0;
  int updateInstalls = 0;
};

// The lambdas hold a reference to the world, not a copy. A test can therefore change a field and
// see it at the next refresh, and the world must outlive the interface built on it. The port
// holder is fixed to nginx, which is the name the port-taken case expects.
StatusProbes probesOf(World &world) {
  return {
      .measure = [&world] { return world.state; },
      .extensions = [&world] { return world.extensions; },
      .portHolder = [] { return std::optional<std::string>("nginx"); },
      .cardStatus = [&world] { return world.card; },
      .supervisor = [&world] { return world.supervisor; },
      .loginItemEnabled = [&world] { return world.loginItem; },
      .setLoginItem =
          [&world](bool on) {
            // Written back so that loginItemEnabled reports the new value when it is asked again;
            // true reports that the switch succeeded.
            world.loginItem = on;
            return true;
          },
      .restartService = [&world] { ++world.restarts; },
  };
}

// Each action only leaves a trace in `calls`: no browser opens and nothing is removed. The version
// given here is the one the window's version text must show.
UiActions actionsOf(Calls &calls) {
  return {
      .openUrl = [&calls](const std::string &url) { calls.urls.push_back(url); },
      .checkUpdate = [&calls] { ++calls.updateChecks; },
      .installUpdate = [&calls] { ++calls.updateInstalls; },
      .uninstall = [&calls] { ++calls.uninstalls; },
      .stopService = [&calls] { ++calls.serviceStops; },
      .version = "13.1.0",
  };
}

// The visible texts of a widget's labels, buttons and check boxes, in creation order.
QStringList visibleTexts(const QWidget &root) {
  QStringList texts;
  for (const QWidget *widget : root.findChildren<QWidget *>()) {
    // isVisibleTo tells whether the widget would show if the root were shown. The texts can thus
    // be read while the window itself is still hidden, as it is after start().
    if (!widget->isVisibleTo(&root)) continue;
    // Empty labels are left out. A check box is also a QAbstractButton, so the second branch
    // covers it.
    if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty())
      texts << label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
      texts << button->text();
  }
  return texts;
}

// The menu's entries as they read, separators as "-", a submenu followed by its entries in brackets.
QStringList menuTexts(const QMenu &menu) {
  QStringList texts;
  for (const QAction *action : menu.actions()) {
    if (action->isSeparator()) {
      texts << "-";
      continue;
    }
    // With Chrome installed and Firefox not, the extension submenu reads "[Google Chrome [x],
    // Firefox [ ]]"; an entry that cannot be checked gets no mark.
    QString entry = action->text();
    if (action->isCheckable()) entry += action->isChecked() ? " [x]" : " [ ]";
    texts << entry;
    if (action->menu()) texts << "[" + menuTexts(*action->menu()).join(", ") + "]";
  }
  return texts;
}

void saveScreenshot(const QPixmap &picture, const std::string &name) {
  const auto folder = std::filesystem::path(VELMORA_BINARY_DIR) / "ui-screenshots";
  std::filesystem::create_directories(folder);
  // The language is part of the name, as in "en-window-service-down.png", so runs in different
  // languages do not overwrite each other's pictures.
  const auto file = folder / (testLanguage() + "-" + name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(file.string()))) << file;
}

QAction *actionNamed(const QMenu &menu, const QString &text) {
  // Looks for the exact text in this menu only and does not descend into submenus; the browser
  // entries have to be looked up in extensionMenu().
  for (QAction *action : menu.actions())
    if (action->text() == text) return action;
  ADD_FAILURE() << "no menu entry " << text.toStdString();
  return nullptr;
}

// GoogleTest builds a new fixture object for each test, so world_ and calls_ start fresh, while
// the static application is shared by the whole suite. The interface made by start() refers to
// both members and is a local of the test, so it is gone before they are.
class HelperUiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The product's own choice of language, read once by the process before any text is looked up.
    writeFile(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Velmora" / "language.txt", testLanguage());
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // and not locals of this function.
    static int argc = 1;
    static char name[] = "helper_ui_test";
    static char *argv[] = {name, nullptr};
    // Qt allows one application object per process, and it must exist before any widget is
    // created.
    application_ = new QApplication(argc, argv);
  }

  // The interface over `world`, refreshed once.
  std::unique_ptr<HelperUi> start() {
    // Refreshing here fills the window and the menu at once, so the tests need not wait for a
    // timer.
    auto ui = std::make_unique<HelperUi>(probesOf(world_), actionsOf(calls_));
    ui->refreshNow();
    return ui;
  }

  // The window as a person sees it, after layout.
  static QPixmap picture(HelperWindow &window) {
    // The window has to be shown and the pending events handled before grab(), or the picture
    // could miss layout changes that are still queued.
    window.show();
    QApplication::processEvents();
    return window.grab();
  }

  static inline QApplication *application_ = nullptr;
  World world_;
  Calls calls_;
};

// One browser with the extension and one without, so that both kinds of row and the note about a
// missing extension appear together.
const std::vector<BrowserExtensionState> kChromeWithFirefoxMissing = {{HelperBrowser::chrome, true},
                                                                      {HelperBrowser::firefox, false}};

// One state of the world with the texts it must produce; `update` is handed over separately,
// because it does not come from the probes.
struct WindowCase {
  const char *name;
  ServiceState state;
  std::optional<CardStatus> card;
  SupervisorRecord supervisor;
  UpdateState update;
  // What the window must say, as keys of the table (with arguments) or as literal texts.
  std::vector<QString> shown;
  // Texts that must be absent, to catch a row left over or shown in the wrong state.
  std::vector<QString> hidden;
  QString statusLine;
};

// A function and not a constant, so that the string table is read, and a missing key reported,
// while a test is running. In service-down the probe still offers a card, yet the card row must be
// hidden. In port-taken the window and the menu use different texts for the same state.
std::vector<WindowCase> windowCases() {
  const QString running = expected("helper_service_running");
  return {
      {"service-up-card-present",
       ServiceState::helper,
       CardStatus{true, "Test Signer"},
       {},
       {},
       {running, expected("helper_card_label"), "Test Signer"},
       {expected("helper_service_stopped")},
       expected("helper_menu_status_format", {running.toStdString()})},
      {"service-up-no-card",
       ServiceState::helper,
       CardStatus{false, "No smart card was found."},
       {},
       {},
       {running, expected("helper_card_label"), "No smart card was found."},
       {"Test Signer"},
       expected("helper_menu_status_format", {running.toStdString()})},
      {"service-down",
       ServiceState::stopped,
       CardStatus{true, "Test Signer"},
       SupervisorRecord{1, {}},
       {},
       {expected("helper_service_stopped"), expected("helper_problem_exit", {"1"})},
       {expected("helper_card_label"), "Test Signer"},
       expected("helper_menu_status_format", {expected("helper_service_stopped").toStdString()})},
      {"port-taken",
       ServiceState::other,
       std::nullopt,
       {},
       {},
       {expected("helper_service_other"), expected("helper_problem_port_named", {"nginx"})},
       {expected("helper_card_label")},
       expected("helper_menu_status_format", {expected("helper_menu_state_other").toStdString()})},
      {"update-available",
       ServiceState::helper,
       std::nullopt,
       {},
       {UpdateState::Kind::available, "13.2.0"},
       {expected("helper_update_available_format", {"13.2.0"}), expected("helper_update_install")},
       {expected("helper_update_current")},
       expected("helper_menu_status_format", {running.toStdString()})},
  };
}

TEST_F(HelperUiTest, WindowAndMenuShowEachStateInTheLanguageOfTheInterface) {
  for (const WindowCase &c : windowCases()) {
    SCOPED_TRACE(c.name);
    // The final true is the login item, which is why the startup entry below is expected with
    // "[x]".
    world_ = World{c.state, kChromeWithFirefoxMissing, c.card, c.supervisor, true};
    auto ui = start();
    // Set after the first refresh, since the update state is pushed to the interface and not asked
    // for by a probe.
    ui->setUpdate(c.update);
    saveScreenshot(picture(ui->window()), std::string("window-") + c.name);

    const QStringList texts = visibleTexts(ui->window());
    // These texts belong to every state; what differs between the states is in c.shown and
    // c.hidden.
    for (const QString &text :
         {expected("helper_product_name"), expected("helper_subtitle"), expected("helper_explain"),
          expected("helper_service_note"), expected("helper_version_format", {"13.1.0"}), expected("helper_restart"),
          expected("helper_uninstall"), expected("helper_startup_label"), QString("Google Chrome"),
          expected("helper_extension_installed"), QString("Firefox"), expected("helper_extension_install"),
          expected("helper_extension_missing_note")})
      EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    for (const QString &text : c.shown) EXPECT_TRUE(texts.contains(text)) << "missing: " << text.toStdString();
    for (const QString &text : c.hidden) EXPECT_FALSE(texts.contains(text)) << "shown: " << text.toStdString();
    EXPECT_EQ(ui->window().windowTitle(), expected("helper_product_name"));
    // The width stays fixed however long the texts of a language are.
    EXPECT_EQ(ui->window().width(), HelperWindow::kWidth);

    QMenu &menu = ui->tray().menu();
    // Comparing the full list also catches an entry that was added, dropped or moved. The update
    // entry keeps its wording even in the update-available case.
    EXPECT_EQ(
        menuTexts(menu),
        (QStringList{c.statusLine, "-", expected("helper_menu_open"), expected("helper_restart"),
                     expected("helper_startup_label") + " [x]", "-", expected("helper_extension_header"),
                     "[Google Chrome [x], Firefox [ ]]", expected("helper_update_check"), expected("helper_menu_help"),
                     expected("helper_menu_about"), "-", expected("helper_uninstall"), expected("helper_menu_quit")}));
    EXPECT_EQ(ui->tray().icon().toolTip(), c.statusLine);
    // popup() returns at once, whereas exec() would block until somebody closed the menu.
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    saveScreenshot(menu.grab(), std::string("menu-") + c.name);
    menu.hide();
  }
}

// Only the state changes and the world keeps its card, so the row must vanish because the service
// stopped, not because the card went away.
TEST_F(HelperUiTest, ServiceThatStopsTakesTheCardRowAwayAtTheNextRefresh) {
  world_ = World{ServiceState::helper, {}, CardStatus{true, "Test Signer"}};
  auto ui = start();
  EXPECT_TRUE(visibleTexts(ui->window()).contains("Test Signer"));
  world_.state = ServiceState::stopped;
  ui->refreshNow();
  EXPECT_FALSE(visibleTexts(ui->window()).contains("Test Signer"));
  EXPECT_TRUE(visibleTexts(ui->window()).contains(expected("helper_service_stopped")));
  EXPECT_EQ(ui->tray().menu().actions().front()->text(),
            expected("helper_menu_status_format", {expected("helper_service_stopped").toStdString()}));
}

TEST_F(HelperUiTest, MenuActionsReachTheModelAndTheOutsideWorld) {
  world_.extensions = kChromeWithFirefoxMissing;
  auto ui = start();
  QMenu &menu = ui->tray().menu();

  // Triggering the entry must pass through the model to the probe, and the window's check box must
  // follow without a refresh by the test.
  actionNamed(menu, expected("helper_startup_label"))->trigger();
  EXPECT_TRUE(world_.loginItem);
  EXPECT_TRUE(ui->window().findChild<QCheckBox *>()->isChecked());

  actionNamed(menu, expected("helper_restart"))->trigger();
  EXPECT_EQ(world_.restarts, 1);
  // The confirmation must be in the window right after the trigger, again without a refresh.
  EXPECT_TRUE(visibleTexts(ui->window()).contains(expected("helper_restarted")));

  // The extension entries lead to the store and keep showing what is installed.
  QAction *firefox = actionNamed(ui->tray().extensionMenu(), "Firefox");
  // Qt flips a checkable action when it is triggered. Firefox has no extension in this world, so
  // the interface has to take the mark back.
  firefox->trigger();
  EXPECT_FALSE(firefox->isChecked());
  actionNamed(menu, expected("helper_menu_help"))->trigger();
  // ASSERT, because the next lines index the list: the store page first, the help page second.
  ASSERT_EQ(calls_.urls.size(), 2u);
  EXPECT_EQ(calls_.urls[0], storeURL(HelperBrowser::firefox));
  EXPECT_EQ(calls_.urls[1], "https://velmora.com.tr/" + testLanguage() + "/browser-helper.html");

  // Hidden first, so that its being visible afterwards shows that the update check opened it.
  ui->window().hide();
  actionNamed(menu, expected("helper_update_check"))->trigger();
  EXPECT_EQ(calls_.updateChecks, 1);
  EXPECT_TRUE(ui->window().isVisible());
}

TEST_F(HelperUiTest, LoginStartStaysInTheTrayAndAUserStartShowsTheWindow) {
  // A new interface for each way of starting, so that a window shown by one pass cannot influence
  // the other.
  for (const bool atLogin : {true, false}) {
    auto ui = std::make_unique<HelperUi>(probesOf(world_), actionsOf(calls_));
    ui->start(atLogin);
    EXPECT_EQ(ui->window().isVisible(), !atLogin) << "at login: " << atLogin;
  }
}

TEST_F(HelperUiTest, ClosingTheWindowKeepsRunningAndQuitEndsTheService) {
  auto ui = start();
  ui->openWindow();
  ui->window().close();
  QApplication::processEvents();
  EXPECT_FALSE(ui->window().isVisible());
  // With Qt's default of true, closing the last window would end the event loop and with it the
  // helper in the tray.
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  EXPECT_EQ(calls_.serviceStops, 0);

  // Queued so that it runs inside exec(): a quit requested before the loop is running has no
  // effect, and exec() would then not return.
  QTimer::singleShot(0, [&] { actionNamed(ui->tray().menu(), expected("helper_menu_quit"))->trigger(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(calls_.serviceStops, 1);
  EXPECT_EQ(actionNamed(ui->tray().menu(), expected("helper_menu_quit"))->shortcut(), QKeySequence(QKeySequence::Quit));
}

TEST_F(HelperUiTest, UninstallRunsOnlyAfterConfirmation) {
  for (const bool confirm : {false, true}) {
    // Fresh counters for each answer; the fixture's calls_ would carry over from one pass to the
    // next.
    Calls calls;
    auto ui = std::make_unique<HelperUi>(probesOf(world_), actionsOf(calls));
    // The trigger returns while the question is still open, which is what allows the test to
    // inspect it and answer it afterwards.
    actionNamed(ui->tray().menu(), expected("helper_uninstall"))->trigger();
    EXPECT_TRUE(ui->model().askUninstall());
    QMessageBox *question = ui->window().uninstallQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->text(), expected("helper_uninstall_message"));
    if (confirm) saveScreenshot(question->grab(), "uninstall-question");
    const QString button = expected(confirm ? "helper_uninstall_confirm" : "helper_cancel");
    // The button is found by its translated text, and the click is queued to arrive once events
    // are handled: in exec() for the confirmation, in processEvents() for the cancel.
    for (QAbstractButton *candidate : question->buttons())
      if (candidate->text() == button) QTimer::singleShot(0, candidate, &QAbstractButton::click);
    if (confirm) {
      EXPECT_EQ(QApplication::exec(), 0); // the application quits right after removing the product
    } else {
      QApplication::processEvents();
      EXPECT_FALSE(question->isVisible());
    }
    // Either answer must clear the request in the model; only the confirmed one reaches the
    // uninstall action, and just once.
    EXPECT_FALSE(ui->model().askUninstall());
    EXPECT_EQ(calls.uninstalls, confirm ? 1 : 0);
  }
}

} // namespace
