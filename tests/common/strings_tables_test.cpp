#include "common/strings_table.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace {

// The tables the host searches, in its lookup order.
constexpr std::array<std::string_view, 9> kTables = {"Localizable", "Main", "Sign", "Verify", "Tools",
                                                     "Settings",    "Help", "Desk", "Helper"};

struct Message {
  std::string table;
  std::string text;
};

// Every message of one language by key. A key defined in two tables is reported: only the first
// table's text would ever be shown.
std::map<std::string, Message> loadLanguage(std::string_view code) {
  const std::filesystem::path folder =
      std::filesystem::path(VELMORA_SOURCE_DIR "/resources") / (std::string(code) + ".lproj");
  std::map<std::string, Message> messages;
  for (std::string_view table : kTables) {
    for (auto &[key, text] : loadStringsTable(folder / (std::string(table) + ".strings"))) {
      const auto [found, added] = messages.try_emplace(key, Message{std::string(table), text});
      EXPECT_TRUE(added) << code << ": " << key << " is in both " << found->second.table << " and " << table;
    }
  }
  return messages;
}

// Number of text placeholders ("%@"); "%%" is a literal percent sign and not one.
int placeholders(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '@') ++count;
    ++i;
  }
  return count;
}

struct ArgumentsCase {
  const char *key;
  int arguments;
};

// Messages the host formats with arguments, and how many it passes.
constexpr ArgumentsCase kMessagesWithArguments[] = {
    {"host_command_unknown", 1},                       // command name
    {"host_digest_length", 1},                         // byte count
    {"host_format_unsupported", 1},                    // upper-cased format
    {"host_origin_not_allowed", 1},                    // origin
    {"host_desktop_app_required", 1},                  // "METHOD path"
    {"host_unknown_endpoint", 1},                      // "METHOD path"
    {"core_cert_expired", 1},                          // expiry date
    {"core_pkcs11_arch_unsupported", 2},               // driver, processor family
    {"core_pkcs11_driver_blocked", 1},                 // driver
    {"core_pkcs11_driver_dependency_missing", 2},      // driver, missing library
    {"core_pkcs11_driver_load_failed", 1},             // driver
    {"core_pkcs11_driver_start_failed", 1},            // driver
    {"core_pkcs11_no_token_seen", 1},                  // driver names
    {"core_pkcs11_pin_length_range", 2},               // minimum, maximum
    {"core_cms_ecdsa_decode_failed", 1},               // length
    {"core_cms_http_failed", 1},                       // HTTP status
    {"core_cms_tsa_refused", 1},                       // PKI status or cause
    {"core_pdf_parse_failed", 1},                      // what could not be read
    {"core_pdf_signature_too_large", 2},               // length, room
    {"core_ltv_add_failed", 1},                        // failure
    {"core_ltv_doc_timestamp_incomplete", 1},          // level
    {"core_ltv_no_issuer_for_revocation", 2},          // role, subject
    {"core_ltv_chain_incomplete", 3},                  // role, subject, failure
    {"core_ltv_chain_incomplete_no_aia", 2},           // role, subject
    {"core_ltv_revoked_ocsp", 2},                      // role, subject
    {"core_ltv_revoked_crl", 2},                       // role, subject
    {"core_ltv_revocation_unavailable_no_address", 2}, // role, subject
    {"core_ltv_revocation_unavailable", 3},            // role, subject, failure
    {"core_ltv_ocsp_status", 2},                       // address, status
    {"core_ltv_ocsp_cert_not_in_response", 1},         // address
    {"core_ltv_crl_unreadable", 1},                    // address
    {"core_ltv_response_too_large", 1},                // size limit in MB
    {"core_verify_failed", 1},                         // failure
    {"helper_menu_status_format", 1},                  // the service's short state
    {"helper_problem_port_named", 1},                  // program holding the port
    {"helper_problem_launch_failed", 1},               // launch error
    {"helper_problem_exit", 1},                        // exit status
    {"helper_version_format", 1},                      // version
    {"helper_about_text", 1},                          // version
    {"helper_update_available_format", 1},             // version
};

TEST(StringsTables, BothLanguagesHaveTheSameKeysAndPlaceholders) {
  const auto tr = loadLanguage("tr");
  const auto en = loadLanguage("en");
  for (const auto &[key, message] : tr) {
    const auto other = en.find(key);
    if (other == en.end()) {
      ADD_FAILURE() << key << " is missing in en";
      continue;
    }
    EXPECT_EQ(placeholders(message.text), placeholders(other->second.text)) << key;
  }
  for (const auto &[key, message] : en) EXPECT_TRUE(tr.contains(key)) << key << " is missing in tr";
}

TEST(StringsTables, MessagesTakeTheArgumentsTheHostPasses) {
  for (std::string_view code : {"tr", "en"}) {
    const auto messages = loadLanguage(code);
    for (const auto &[key, arguments] : kMessagesWithArguments) {
      const auto found = messages.find(key);
      if (found == messages.end()) {
        ADD_FAILURE() << code << ": " << key << " is missing";
        continue;
      }
      EXPECT_EQ(placeholders(found->second.text), arguments) << code << ": " << key;
    }
  }
}

} // namespace
