#pragma once

#include <optional>
#include <string_view>

// Who answers on the service port, as the supervisor measures it.
enum class ServiceState {
  helper,  // the product's host answers and says it runs under the helper
  app,     // a host of the product answers, but not as the helper's service
  other,   // something else answers
  stopped, // nothing usable answers
};

// The state's raw value in the status JSON: "helper", "app", "other" or "stopped".
std::string_view rawValue(ServiceState state);

// The state whose raw value is `text`; nothing for any other text.
std::optional<ServiceState> parseServiceState(std::string_view text);

// Message keys of the helper's string table "Helper" for a sentence and for a menu line about the state.
std::string_view textKey(ServiceState state);
std::string_view shortTextKey(ServiceState state);
