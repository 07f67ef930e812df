#ifndef TESTS_PLATFORM_SUPPORT_UNANSWERED_LISTENER_H_
#define TESTS_PLATFORM_SUPPORT_UNANSWERED_LISTENER_H_

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A listener that never accepts and whose queue is full: the kernel drops
// further connection attempts, so a connect to it hangs like one to a host
// that does not answer.
class UnansweredListener {
 public:
  UnansweredListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 0), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // Fill the accept queue; these connect at once, later ones do not.
    for (int i = 0; i < 3; ++i) {
      const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(client, reinterpret_cast<sockaddr*>(&address), length);
      fillers_.push_back(client);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~UnansweredListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(fd_);
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

#endif  // TESTS_PLATFORM_SUPPORT_UNANSWERED_LISTENER_H_
