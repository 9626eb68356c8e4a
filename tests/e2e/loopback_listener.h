#pragma once

#include <cstdint>

// A TCP listener on 127.0.0.1 at a free port that never accepts: clients connect and wait in its backlog
// for an answer that never comes (a stalled service), or find the port taken. Closing it resets the
// waiting connections and refuses new ones.
class LoopbackListener {
public:
  LoopbackListener();
  ~LoopbackListener() { close(); }
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;

  std::uint16_t port() const { return port_; }
  void close();

private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};
