// A sender of one frame straight to a host's address, outside any home: for
// tests that send as another user of the machine, who cannot reach the home.
// Exits 0 when the host acknowledged the frame (its orderly close), 1 when it
// did not (the reason goes to standard error), 2 for wrong arguments.
//   frame_writer <address> <from> <body>

#include <chrono>
#include <cstdio>
#include <optional>

#include "common/protocol/frame.hpp"
#include "common/protocol/tcp_client.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::optional<vesk::SocketAddress> address = vesk::parse_socket_address(argv[1]);
  if (!address) return 2;
  auto stream = vesk::TcpStream::connect(*address, std::chrono::seconds(2));
  if (!stream) {
    std::fprintf(stderr, "%s\n", stream.error().message.c_str());
    return 1;
  }
  if (auto handed = vesk::hand_over_frame(*stream, argv[2], argv[3]); !handed) {
    std::fprintf(stderr, "%s\n", handed.error().message.c_str());
    return 1;
  }
  return 0;
}
