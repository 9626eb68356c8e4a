// What the supervisor reads from the service's answers, from lsof and from its own log, and the status
// JSON it prints; each table names the rule a case holds to.

#include "helper/card_status.h"
#include "helper/health_probe.h"
#include "helper/helper_status.h"
#include "helper/port_holder.h"
#include "helper/service_log.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each row hands a status and a raw body straight to classify, so no server is needed. The status
// is weighed before the body: a 404 carrying our own JSON is stopped, while a 200 with a page that
// is not JSON is other. Any non-empty 200 body without a recognised text value in "via" or
// "product" counts as other.
TEST(HealthProbe, TellsWhoAnswersFromStatusAndBody) {
  struct Case {
    const char *name;
    long status;
    std::string_view body;
    ServiceState expected;
  };
  const Case cases[] = {
      {"our host under the helper", 200, R"({"status":"ok","product":"Velmora","via":"helper"})", ServiceState::helper},
      {"via wins over any product", 200, R"({"product":"Other","via":"helper"})", ServiceState::helper},
      {"a host of the product not under the helper", 200, R"({"product":"Velmora"})", ServiceState::app},
      {"another via is not the helper", 200, R"({"product":"Velmora","via":"app"})", ServiceState::app},
      {"another product", 200, R"({"product":"Other"})", ServiceState::other},
      {"product that is not text", 200, R"({"product":5})", ServiceState::other},
      {"via that is not text", 200, R"({"via":true})", ServiceState::other},
      {"an empty object", 200, "{}", ServiceState::other},
      {"a JSON array", 200, R"([{"via":"helper"}])", ServiceState::other},
      {"not JSON", 200, "<html>hello</html>", ServiceState::other},
      {"JSON with trailing bytes", 200, R"({"via":"helper"}x)", ServiceState::other},
      {"200 without a body", 200, "", ServiceState::stopped},
      {"404 even with our body", 404, R"({"product":"Velmora","via":"helper"})", ServiceState::stopped},
      {"500", 500, "{}", ServiceState::stopped},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the row's name
  // tells them apart.
  for (const Case &c : cases) EXPECT_EQ(HealthProbe::classify(c.status, c.body), c.expected) << c.name;
}

// The first entry of "devices" decides, and later devices are ignored. The reason text counts only
// when there is no usable first device, and nullopt means the reply gave neither a card nor a
// reason.
TEST(CardProbe, ReadsTheFirstDeviceOrTheReason) {
  struct Case {
    const char *name;
    std::string_view reply;
    std::optional<CardStatus> expected;
  };
  const Case cases[] = {
      {"two devices: the first one's common name",
       R"({"devices":[{"subject":"CN=Ayşe Yılmaz, SERIALNUMBER=1, C=TR"},{"subject":"CN=Other"}]})",
       CardStatus{true, "Ayşe Yılmaz"}},
      {"common name after other components", R"({"devices":[{"subject":"O=Org, CN=Name, C=TR"}]})",
       CardStatus{true, "Name"}},
      {"no CN=: the whole subject", R"({"devices":[{"subject":"O=Org, C=TR"}]})", CardStatus{true, "O=Org, C=TR"}},
      {"components split only at comma and blank", R"({"devices":[{"subject":"O=A,CN=B"}]})",
       CardStatus{true, "O=A,CN=B"}},
      {"a device without subject", R"({"devices":[{}]})", CardStatus{true, ""}},
      {"no device: the reason", R"({"devices":[],"reason_text":"No card"})", CardStatus{false, "No card"}},
      {"first device not an object: the reason", R"({"devices":[1],"reason_text":"No card"})",
       CardStatus{false, "No card"}},
      {"no device and an empty reason", R"({"devices":[],"reason_text":""})", std::nullopt},
      {"no devices key, no reason", R"({"ok":false})", std::nullopt},
      {"not an object", R"([{"subject":"CN=A"}])", std::nullopt},
      {"not JSON", "devices", std::nullopt},
  };
  // Comparing whole optionals keeps two similar results apart: a device without a subject is
  // CardStatus{true, ""}, a ready card with no name, while an empty reason gives nullopt.
  for (const Case &c : cases) EXPECT_EQ(CardProbe::read(c.reply), c.expected) << c.name;
}

// In lsof's field output the first character of a line tells what the rest is: p for a process id,
// c for a command. So "cpython3" yields "python3", and "f3" is passed over.
TEST(PortHolder, TakesTheFirstCommandLineOfLsofFieldOutput) {
  struct Case {
    const char *name;
    std::string_view output;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"process then command", "p4242\ncpython3\n", "python3"},
      {"several processes: the first command", "p1\ncnginx\np2\ncnginx-worker\n", "nginx"},
      {"blank lines skipped", "\n\np1\n\ncsshd", "sshd"},
      {"no command line", "p1\nf3\n", std::nullopt},
      {"nothing", "", std::nullopt},
      {"invalid UTF-8 replaced", "cna\xffme\n", "na\xEF\xBF\xBDme"},
  };
  // In the UTF-8 row the stray byte FF becomes the three bytes EF BF BD, the replacement
  // character. The letter m after each hex escape also ends it; a following a to f or digit would
  // be read as part of the escape.
  for (const Case &c : cases) EXPECT_EQ(PortHolder::commandName(c.output), c.expected) << c.name;
}

// Covers both sides of the size limit, then an append to a log whose folder does not exist.
TEST(ServiceLog, StartsOverPastOneMebibyte) {
  TempDir dir;
  const fs::path log = dir / "logs" / "helper-service.log";
  // A file of exactly kMaxBytes is still appended to; one byte more and the old content is dropped
  // before the new line is written.
  for (const auto &[size, kept] :
       {std::pair{ServiceLog::kMaxBytes, true}, std::pair{ServiceLog::kMaxBytes + 1, false}}) {
    fs::create_directories(log.parent_path());
    // resize_file sets the exact size by extending with zero bytes, so the limit is reached
    // without writing real log lines. It also undoes the growth left by the previous pass.
    fs::resize_file(writeFile(log, ""), size);
    ServiceLog::append(log, "host exited: 3");
    // The message has 14 characters and append adds a newline, hence 15. The kept file ends at
    // kMaxBytes + 15 bytes, the restarted one at 15.
    EXPECT_EQ(fs::file_size(log), (kept ? size : 0) + 15) << size;
    EXPECT_TRUE(readFile(log).ends_with("host exited: 3\n"));
  }
  // With the folder gone too, append has to create both the folder and the file.
  fs::remove_all(dir / "logs");
  ServiceLog::append(log, "made with its folder");
  EXPECT_EQ(readFile(log), "made with its folder\n");
}

// The whole output is compared as text, so key order, the blanks around colons, the two-blank
// indentation and the absence of a final newline are all fixed here. Firefox is given before
// chrome to show that the extensions are sorted as well.
TEST(HelperStatus, PrintsExactlyItsKeysSortedAndIndented) {
  const HelperStatus::Facts facts{
      .version = "13.1.0",
      .host = "/opt/velmora/Velmora Browser Helper.app/Contents/Helpers/TesmerHost/TesmerSignerHost",
      .service = ServiceState::helper,
      .loginItem = true,
      .extensions = {{"firefox", false}, {"chrome", true}}};
  EXPECT_EQ(HelperStatus::json(facts), R"({
  "extensions" : {
    "chrome" : true,
    "firefox" : false
  },
  "host" : "/opt/velmora/Velmora Browser Helper.app/Contents/Helpers/TesmerHost/TesmerSignerHost",
  "login_item" : true,
  "product" : "com.trannick.plimo.browserhelper",
  "service" : "helper",
  "version" : "13.1.0"
})");
  // The second set of facts is parsed instead of compared as text, because only the empty values
  // matter here.
  const boost::json::object outside = boost::json::parse(HelperStatus::json({.version = "?",
                                                                             .host = std::nullopt,
                                                                             .service = ServiceState::stopped,
                                                                             .loginItem = false,
                                                                             .extensions = {}}))
                                          .as_object();
  // A missing host is printed as null, not left out: at() throws when the key is absent. In the
  // same way, no extensions still give an empty object.
  EXPECT_TRUE(outside.at("host").is_null());
  EXPECT_EQ(outside.at("service"), "stopped");
  EXPECT_TRUE(outside.at("extensions").as_object().empty());
}

} // namespace
