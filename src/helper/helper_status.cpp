/*
 * Gathers the program's facts and writes them as JSON. The caller supplies the service state,
 * gather() reads the rest, and json() uses only the Facts it is given.
 */
#include "helper_status.h"

#include "browser_extension_state.h"
#include "helper_bundle.h"
#include "login_item.h"
#include "pretty_json.h"

#include <boost/json.hpp>

namespace HelperStatus {

Facts gather(ServiceState service) {
  Facts facts{.version = HelperBundle::ownVersion().value_or("?"),
              .host = std::nullopt,
              .service = service,
              .loginItem = LoginItem::enabled(),
              .extensions = {}};
  // The host stays empty both outside an application folder and when the folder yields no helper
  // path.
  if (const auto app = HelperBundle::ownApp())
    if (const auto host = HelperBundle::helperPath(*app)) facts.host = host->string();
  // Keyed by the browser's raw value, which becomes the member name in the JSON.
  for (const BrowserExtensionState &state : BrowserExtensionState::measure())
    facts.extensions[std::string(rawValue(state.browser))] = state.installed;
  return facts;
}

std::string json(const Facts &facts) {
  boost::json::object extensions;
  for (const auto &[browser, installed] : facts.extensions) extensions[browser] = installed;
  // An unknown host is written as null, so the "host" key is there in either case.
  const boost::json::object status{
      {"product", kProduct},
      {"version", facts.version},
      {"host", facts.host ? boost::json::value(*facts.host) : boost::json::value(nullptr)},
      {"service", rawValue(facts.service)},
      {"login_item", facts.loginItem},
      {"extensions", std::move(extensions)},
  };
  return prettyJson(status);
}

} // namespace HelperStatus
