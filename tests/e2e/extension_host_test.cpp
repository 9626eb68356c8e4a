// The whole road from a browser extension to a signed PDF: the helper program registers the host for
// the browsers of a throwaway home, a real browser starts the host from that manifest for a test
// extension's sendNativeMessage, and the signed document it answers verifies with pdfsig.

#include "browser_sandbox.h"
#include "helper_install.h"

#include "common/encoding.h"
#include "helper/percent_encoding.h"
#include "support/background_program.h"
#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/test_pdf.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

constexpr const char *kChromium = "/usr/bin/chromium";
constexpr const char *kFirefox = "/usr/bin/firefox-esr";
constexpr std::string_view kHostName = "com.trannick.tesmer_signer";
// The test extension's ids: Chromium's follows from the key in its manifest, Firefox's is declared.
constexpr std::string_view kChromiumExtension = "chrome-extension://bhjmicbippenffimiaknboncdhmbkoao/";
constexpr std::string_view kFirefoxExtension = "nmtest@example.test";
// Fixed moz-extension:// host of the test add-on, set in the profile's preferences.
constexpr std::string_view kFirefoxUuid = "0a9e2d4c-5b1f-4e3a-9c7d-000000000001";
// A browser with a fresh profile answers within 15 s here; the runs end by force after this.
constexpr auto kBrowserLimit = 90s;

// RFC 3986's unreserved characters besides letters and digits: base64's "+" would read as a space.
constexpr std::string_view kUnreserved = "-_.~";

const fs::path kFixtures = fs::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures";

// The test extension's page that sends `message` to our host.
std::string page(const json::object &message) {
  return "page.html?host=" + std::string(kHostName) + "&msg=" + percentEncoded(json::serialize(message), kUnreserved);
}

// The reply in a page's outcome "REPLY <json>"; fails the test on "ERROR ..." or anything else.
json::object replyOf(const std::string &outcome) {
  EXPECT_TRUE(outcome.starts_with("REPLY {")) << outcome.substr(0, 300);
  boost::system::error_code error;
  const json::value reply = json::parse(outcome.substr(std::min(outcome.size(), std::string("REPLY ").size())), error);
  if (error || !reply.is_object()) return {};
  return reply.get_object();
}

// A home where the helper registered the host for the test browser, with a SoftHSM2 card chosen and the
// browser's manifest extended by the test extension's id (the built-in ids are the product's own
// extension's, whose keys the test does not have).
class ExtensionHost : public ::testing::Test {
protected:
  static void SetUpTestSuite() { SoftHsmStore::shared(); }

  // Registers with the helper, then allows the test extension in `manifest` under `key`.
  void registerFor(const fs::path &profile, const fs::path &manifest, const char *key, std::string_view extension) {
    fs::create_directories(profile);
    const ProgramRun registered = install_.run(install_.app(), "--register");
    ASSERT_EQ(registered.status, 0);
    ASSERT_NE(registered.output.find("manifest: " + manifest.string() + "\n"), std::string::npos) << registered.output;
    json::object content = json::parse(readFile(manifest)).as_object();
    ASSERT_EQ(content.at("path").as_string(), install_.host().string());
    content.at(key).as_array().emplace_back(extension);
    writeFile(manifest, json::serialize(content));
  }

  // The browser's environment (the host inherits it): the home, the card and no time-stamp service.
  std::vector<std::string> environment() const {
    auto variables = install_.environment();
    variables["TESMER_PKCS11_LIB"] = SoftHsmStore::modulePath();
    variables["SOFTHSM2_CONF"] = tokens_.conf().string();
    variables["TESMER_TSA_URLS"] = "http://127.0.0.1:9/tsa";
    variables["LANGUAGE"] = "en";
    return inLoopbackNamespace(variables);
  }

  std::vector<json::object> messages() const {
    return {{{"cmd", "hello"}},
            {{"cmd", "sign"}, {"format", "PADES"}, {"pin", "1234"}, {"data_base64", base64Encode(asBytes(pdf_))}}};
  }

  void checkReplies(const std::vector<std::string> &outcomes) {
    ASSERT_EQ(outcomes.size(), 2U);
    const json::object hello = replyOf(outcomes[0]);
    ASSERT_TRUE(hello.contains("ok")) << outcomes[0].substr(0, 300);
    EXPECT_EQ(hello.at("ok"), true);
    const json::object sign = replyOf(outcomes[1]);
    ASSERT_EQ(sign.at("ok"), true) << outcomes[1].substr(0, 500);
    const auto signedPdf = base64Decode(std::string(sign.at("signed_base64").as_string()));
    ASSERT_TRUE(signedPdf);
    const fs::path file = writeFile(install_.home() / "signed.pdf", asText(*signedPdf));
    runProgram({"pdfsig", file.string()}, install_.home() / "pdfsig.log");
    EXPECT_NE(readFile(install_.home() / "pdfsig.log").find("Signature is Valid."), std::string::npos)
        << readFile(install_.home() / "pdfsig.log");
  }

  HelperInstall install_;
  SoftHsmCopy tokens_;
  std::string pdf_ = makePdf();

  void SetUp() override {
    writeFile(install_.config() / "Velmora/secili-kart.txt", SoftHsmStore::shared().serial("Signer RSA"));
  }
};

// Runs `arguments` in the background until `done` says its log is complete or the limit passes; answers
// the log.
template <typename Done>
std::string runUntil(const std::vector<std::string> &arguments, const fs::path &log, Done done) {
  BackgroundProgram run(arguments, log);
  const auto deadline = std::chrono::steady_clock::now() + kBrowserLimit;
  while (run.running() && !done(readFile(log)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  if (!done(readFile(log))) ADD_FAILURE() << "the browser did not finish in time";
  return readFile(log);
}

TEST_F(ExtensionHost, ChromiumSignsThroughTheRegisteredHost) {
  if (const auto why = browserUnavailable(kChromium)) GTEST_SKIP() << "no Chromium run here: " << *why;
  // Chromium reads host manifests in its user-data-dir, the profile folder the helper registers in.
  const fs::path profile = install_.config() / "chromium";
  registerFor(profile, profile / "NativeMessagingHosts/com.trannick.tesmer_signer.json", "allowed_origins",
              kChromiumExtension);

  std::vector<std::string> arguments = environment();
  arguments.insert(arguments.end(), {kPython, (kFixtures / "cdp_ext_pages.py").string(), "--timeout", "40",
                                     (kFixtures / "nm-ext").string()});
  for (const json::object &message : messages()) arguments.push_back(page(message));
  arguments.insert(arguments.end(), {"--", kChromium, "--headless=new", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--disable-default-apps",
                                     "--host-resolver-rules=MAP * ~NOTFOUND", "--user-data-dir=" + profile.string()});
  const fs::path log = install_.home() / "chromium.log";
  // The driver prints the extension's id, then one "<title>\t<ms>" line per page, and ends the browser.
  const std::string output = runUntil(arguments, log, [](const std::string &text) {
    return std::count(text.begin(), text.end(), '\n') >= 3 || text.find("FAILED") != std::string::npos;
  });
  std::istringstream lines(output);
  std::vector<std::string> outcomes;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("REPLY") || line.starts_with("ERROR") || line.starts_with("TIMEOUT"))
      outcomes.push_back(line.substr(0, line.rfind('\t')));
  EXPECT_NE(output.find("id bhjmicbippenffimiaknboncdhmbkoao\n"), std::string::npos) << output.substr(0, 500);
  checkReplies(outcomes);
}

TEST_F(ExtensionHost, FirefoxSignsThroughTheRegisteredHost) {
  if (const auto why = browserUnavailable(kFirefox)) GTEST_SKIP() << "no Firefox run here: " << *why;
  // An unsigned add-on in a throwaway profile, enabled at start (Firefox ESR honours the preferences).
  const fs::path profile = install_.home() / ".mozilla/firefox/test.default-esr";
  registerFor(profile, install_.home() / ".mozilla/native-messaging-hosts/com.trannick.tesmer_signer.json",
              "allowed_extensions", kFirefoxExtension);
  fs::create_directories(profile / "extensions");
  ASSERT_EQ(runProgram({kPython, "-c",
                        "import os, sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                        "    for f in sorted(os.listdir(sys.argv[1])): z.write(os.path.join(sys.argv[1], f), f)\n",
                        (kFixtures / "nm-ext").string(),
                        (profile / "extensions" / (std::string(kFirefoxExtension) + ".xpi")).string()},
                       install_.home() / "xpi.log"),
            0);
  writeFile(profile / "user.js",
            readFile(kFixtures / "firefox-user.js") + "user_pref(\"extensions.webextensions.uuids\", \"{\\\"" +
                std::string(kFirefoxExtension) + "\\\":\\\"" + std::string(kFirefoxUuid) + "\\\"}\");\n");

  std::vector<std::string> arguments = environment();
  arguments.insert(arguments.end(), {kFirefox, "--headless", "--no-remote", "--profile", profile.string()});
  const std::vector<json::object> sent = messages();
  for (const json::object &message : sent)
    arguments.push_back("moz-extension://" + std::string(kFirefoxUuid) + "/" + page(message));
  const fs::path log = install_.home() / "firefox.log";
  // Each page prints "NMRESULT <its query> <outcome>"; Firefox keeps running until it is ended.
  const auto results = [](const std::string &text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("NMRESULT ")) found.push_back(line);
    return found;
  };
  const std::string output =
      runUntil(arguments, log, [&](const std::string &text) { return results(text).size() >= 2; });
  // The queries are unique: the hello page's message has no "sign".
  std::vector<std::string> outcomes(2);
  for (const std::string &line : results(output)) {
    const std::size_t cut = std::min(line.find(" REPLY "), line.find(" ERROR "));
    if (cut == std::string::npos) continue;
    outcomes[line.find("\"sign\"") < cut ? 1 : 0] = line.substr(cut + 1);
  }
  checkReplies(outcomes);
}

} // namespace
