#pragma once
// A real NATS server with JetStream for the relay's tests: its own process on
// a loopback port, its storage and log in a scratch directory.

#include <filesystem>
#include <memory>
#include <string>

#include "helpers/child.hpp"

namespace vesk::test {

class NatsServer {
 public:
  // Whether this build's tests have a server program to start.
  static bool available();

  // Starts one on a port of its choosing, storage under `dir`; fails the test
  // when it does not listen within 20 s.
  explicit NatsServer(const std::filesystem::path& dir);
  ~NatsServer();

  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
  // Ends it in order (it flushes its storage); start() brings it back on the
  // same port with the same storage.
  void stop();
  void start();

 private:
  void launch(int port);
  std::filesystem::path dir_;
  int port_ = 0;
  int starts_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace vesk::test
