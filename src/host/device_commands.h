#pragma once

#include <boost/json.hpp>

// The read-only commands about readers, cards and drivers. Neither asks for a PIN or signs, and neither
// fails: what cannot be read becomes an empty list and, for `devices`, a reason.

// "devices": the card's signing certificate as a device (or none, with `reason` and `reason_text`),
// `count`, and one row per reader.
boost::json::object devices();

// "diagnose": the driver and token diagnosis with the host's version, platform, journal path, reader
// rows and the signing certificate when a driver is loaded.
boost::json::object diagnose();
