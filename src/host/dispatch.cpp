/*
 * Routes one request to the code that answers it. `ping` and `recete` are tested first and by
 * presence alone, so they win over `cmd`; otherwise `cmd` is looked up in a table that is built on
 * first use and then shared. A request that matches nothing ends in a HostError.
 */
#include "dispatch.h"

#include "device_commands.h"
#include "host_info.h"
#include "signing_commands.h"
#include "verify_command.h"

#include "common/errors.h"
#include "common/json_access.h"
#include "common/localized.h"

#include <functional>
#include <map>

namespace {

// Handlers may take large arguments out of the request once they have read them.
using Handler = std::function<boost::json::object(boost::json::object &, RequestDocuments &)>;

// The lambdas fit functions with fewer parameters to the one Handler signature. A command added
// here must also go into Host::commands, or `hello` does not announce it and the journal records
// it as unknown.
const std::map<std::string, Handler, std::less<>> &commandTable() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"hello", [](boost::json::object &, RequestDocuments &) { return hello(); }},
      {"devices", [](boost::json::object &, RequestDocuments &) { return devices(); }},
      {"diagnose", [](boost::json::object &, RequestDocuments &) { return diagnose(); }},
      {"certificate", [](boost::json::object &, RequestDocuments &) { return certificate(); }},
      {"sign", sign},
      {"sign_hash", [](boost::json::object &request, RequestDocuments &) { return signHash(request); }},
      {"verify", verify},
  };
  return table;
}

} // namespace

boost::json::object handle(boost::json::object &request, RequestDocuments &documents) {
  if (request.contains("ping")) return hello();
  if (request.contains("recete")) return signPrescription(request);
  const std::string_view cmd = textView(request, "cmd");
  if (const auto handler = commandTable().find(cmd); handler != commandTable().end())
    return handler->second(request, documents);
  // An empty name counts as missing, so only a non-empty one is quoted back.
  if (!cmd.empty()) throw HostError(localizedFormat("host_command_unknown", {cmd}), "ERROR");
  throw HostError(localizedFormat("host_command_missing"), "ERROR");
}
