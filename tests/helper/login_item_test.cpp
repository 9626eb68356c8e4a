/*
 * Exercises the autostart entry that launches the helper at login: the text it is built from,
 * switching it on and off, and the single offer on the first run. The entry file, the settings
 * file and the service log sit at paths the cases share, so the fixture clears all three before
 * each case that uses it. The case about the text alone touches no files and stays outside the
 * fixture.
 */
#include "helper/login_item.h"

#include "helper/helper_settings.h"
#include "helper/service_log.h"
#include "support/temp_dir.h"

#include "common/app_bundle.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class LoginItemTest : public ::testing::Test {
protected:
  // Without the settings file no earlier offer is remembered, and without the old log a case can
  // check how the file begins. remove_all also clears a plain file standing where the autostart
  // folder belongs.
  void SetUp() override {
    fs::remove_all(entry_.parent_path());
    fs::remove(HelperSettings::file());
    fs::remove(ServiceLog::defaultPath());
  }
  void TearDown() override { fs::remove_all(entry_.parent_path()); }

  fs::path entry_ = LoginItem::entryFile(UserLayout::current());
};

TEST(LoginItemEntry, ExecQuotesThePathAsTheDesktopEntryRulesAsk) {
  struct Case {
    const char *name;
    const char *program;
    const char *exec;
  };
  // In the second row the path's one backslash becomes two by quoting and then four by doubling,
  // while its double quote gains one backslash and then a second.
  for (const Case &c : {
           Case{"spaces", "/opt/Velmora Browser Helper.app/Contents/MacOS/Velmora Browser Helper",
                R"(Exec="/opt/Velmora Browser Helper.app/Contents/MacOS/Velmora Browser Helper" --at-login)"},
           // Inside quotes: \" \` \$ \\; then the string value doubles each backslash.
           Case{"reserved characters", R"(/o"p`t$x\y)", R"(Exec="/o\\"p\\`t\\$x\\\\y" --at-login)"},
           // A percent sign would otherwise start a field code.
           Case{"percent", "/opt/100%/helper", R"(Exec="/opt/100%%/helper" --at-login)"},
       }) {
    SCOPED_TRACE(c.name);
    const std::string entry = LoginItem::desktopEntry(c.program);
    // The newlines on both sides make this match a whole line, so anything extra after the flag
    // would fail.
    EXPECT_NE(entry.find(std::string("\n") + c.exec + "\n"), std::string::npos) << entry;
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n")) << entry;
  }
}

TEST_F(LoginItemTest, SwitchesTheAutostartEntryOnAndOff) {
  EXPECT_FALSE(LoginItem::enabled());
  ASSERT_TRUE(LoginItem::set(true));
  EXPECT_EQ(entry_, UserLayout::current().config / "autostart/com.trannick.plimo.browserhelper.desktop");
  EXPECT_EQ(readFile(entry_), LoginItem::desktopEntry(*AppBundle::executablePath()));
  EXPECT_TRUE(LoginItem::enabled());
  ASSERT_TRUE(LoginItem::set(false));
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_FALSE(LoginItem::enabled());
  EXPECT_TRUE(LoginItem::set(false)) << "an entry that is already gone is off";
}

TEST_F(LoginItemTest, AnEntrySwitchedOffInTheDesktopSettingsIsNotEnabled) {
  for (const char *off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(off);
    // The entry exists and is otherwise ordinary, so enabled() has to read its content and not
    // just find the file.
    writeFile(entry_, std::string("[Desktop Entry]\nType=Application\nExec=/x\n") + off + "\n");
    EXPECT_FALSE(LoginItem::enabled());
  }
}

TEST_F(LoginItemTest, OfferedOnceEvenWhenRegisteringFails) {
  // A file where the autostart folder belongs: registering fails.
  writeFile(entry_.parent_path(), "not a folder");
  LoginItem::offerOnFirstRun();
  EXPECT_EQ(HelperSettings::value("loginItemOffered"), boost::json::value(true));
  EXPECT_FALSE(LoginItem::enabled());
  EXPECT_TRUE(readFile(ServiceLog::defaultPath()).starts_with("login item: ")) << readFile(ServiceLog::defaultPath());

  // Not retried on the next launch, even once it could succeed.
  fs::remove(entry_.parent_path());
  // With the obstacle gone, it is the stored loginItemOffered that keeps the entry from being
  // created now.
  LoginItem::offerOnFirstRun();
  EXPECT_FALSE(LoginItem::enabled());
}

TEST_F(LoginItemTest, FirstRunSwitchesItOnAndLaterRunsLeaveTheUsersChoice) {
  LoginItem::offerOnFirstRun();
  EXPECT_TRUE(LoginItem::enabled());
  ASSERT_TRUE(LoginItem::set(false));
  LoginItem::offerOnFirstRun();
  EXPECT_FALSE(LoginItem::enabled());
}

} // namespace
