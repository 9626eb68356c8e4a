#pragma once

#include "background_program.h"

#include <cstdint>
#include <filesystem>
#include <string>

// A foreign program holding a loopback port: tests/fixtures/http_answer.py (python3) answering every
// request with one status and body. Ready once constructed; ended with its owner.
class ForeignListener {
public:
  ForeignListener(std::uint16_t port, int status, const std::string &body, const std::filesystem::path &log);

private:
  BackgroundProgram program_;
};
