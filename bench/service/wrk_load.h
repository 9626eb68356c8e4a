#pragma once

#include <string>
#include <string_view>

// What one wrk run measured.
struct WrkFigures {
  double requestsPerSecond = 0;
  long requests = 0;
  long socketErrors = 0; // connect, read, write and timeout errors together
  long non2xx = 0;       // answers with a status of 400 or more
  double p99Milliseconds = 0;
};

// The figures of wrk's --latency report; throws std::runtime_error when a figure is missing.
WrkFigures parseWrkReport(std::string_view report);

// Loads `url` with wrk (two threads, `connections` connections) for `seconds` and returns its figures.
WrkFigures runWrk(const std::string &url, int connections, int seconds);
