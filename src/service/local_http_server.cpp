#include "local_http_server.h"

class LocalHTTPServer::Loop {};

LocalHTTPServer::LocalHTTPServer(std::vector<std::string> hosts, std::uint16_t port, Handler handler, Options options)
    : hosts_(std::move(hosts)), port_(port), handler_(std::move(handler)), options_(options) {}

LocalHTTPServer::~LocalHTTPServer() { stop(); }

void LocalHTTPServer::start(std::function<void(const Failure &)>) {
  throw ListenError({hosts_.empty() ? "" : hosts_.front() + ":" + std::to_string(port_) + " — not built yet", false});
}

void LocalHTTPServer::stop() {}

std::uint16_t LocalHTTPServer::port() const { return 0; }

bool LocalHTTPServer::ready() const { return false; }
