// A server that stops answering: the client gives up after its reply
// time-out instead of waiting without end.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sim_socket_backend.h"
#include "sim_server_test_support.h"

namespace {

using platform::SimSocketBackend;
using sim_server_test::Bytes;
using sim_server_test::TempFolder;
namespace proto = platform::sim_socket;

TEST(SimSocketBackendSlowTest, AServerThatStopsAnsweringIsGivenUp) {
  TempFolder folder;
  const std::string path = folder.File("mute.sock");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  // It greets the client, then takes its requests and answers none.
  int client = -1;
  std::thread mute([&] {
    client = accept(listener, nullptr, nullptr);
    std::uint8_t type = 0;
    Bytes body;
    if (proto::ReceiveFrame(client, proto::kMaxClientBody, type, body) != proto::ReceiveResult::kFrame) return;
    proto::FrameBuilder hello(proto::kHelloReply);
    hello.Bytes(proto::kMagic, 4).U16(proto::kVersion);
    proto::SendAll(client, hello.Frame());
    while (proto::ReceiveFrame(client, proto::kMaxClientBody, type, body) == proto::ReceiveResult::kFrame) {
    }
  });

  SimSocketBackend backend(path);
  ASSERT_TRUE(backend.Connect());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(backend.Enumerate().empty());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(SimSocketBackend::kReplyTimeoutMs));
  EXPECT_LT(waited, std::chrono::milliseconds(2 * SimSocketBackend::kReplyTimeoutMs));
  EXPECT_FALSE(backend.Connected());  // the connection was dropped

  mute.join();  // the client's end closed the server's side too
  close(client);
  close(listener);
}

}  // namespace
