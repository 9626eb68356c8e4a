#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// The host's typed errors. They travel up to the reply boundary, where `failure` turns them into data.

// What the typed errors share: their whole message. `what()` is a C string and ends at the first NUL,
// while a message may quote request text holding one; replies read `message()`.
class MessageError : public std::runtime_error {
public:
  explicit MessageError(std::string message)
      : std::runtime_error(std::string()), message_(std::make_shared<const std::string>(std::move(message))) {}
  const char *what() const noexcept override { return message_->c_str(); }
  const std::string &message() const { return *message_; }

private:
  // Held once and shared, so that copying the error never throws and a long message (one that quotes a
  // request) is not kept twice.
  std::shared_ptr<const std::string> message_;
};

// An error of the host itself, with the code that the reply carries.
class HostError : public MessageError {
public:
  HostError(const std::string &message, std::string code) : MessageError(message), code_(std::move(code)) {}
  const std::string &code() const { return code_; }

private:
  std::string code_;
};

// An error of the smart-card layer. `details` carries the PIN-attempt flags ("son_deneme": this was the
// last permitted attempt, "az_deneme": few attempts remain, "sayac_hatasi").
class CardError : public MessageError {
public:
  using Details = std::map<std::string, bool>;

  explicit CardError(const std::string &message, std::optional<std::string> code = std::nullopt, Details details = {},
                     bool isPinError = false)
      : MessageError(message), code_(std::move(code)), details_(std::move(details)), isPinError_(isPinError) {}
  const std::optional<std::string> &code() const { return code_; }
  const Details &details() const { return details_; }
  bool isPinError() const { return isPinError_; }

private:
  std::optional<std::string> code_;
  Details details_;
  bool isPinError_;
};

// A failure while building a signature; always reported with the code "ERROR".
class SigningError : public MessageError {
public:
  explicit SigningError(const std::string &message) : MessageError(message) {}
};
