// What the named shared-memory objects of a test leave in /dev/shm.
#ifndef TESTS_CORVAX_KV_LEFTOVERS_H_
#define TESTS_CORVAX_KV_LEFTOVERS_H_

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace corvax_test {

// Entries of /dev/shm whose name contains `token`.
inline std::vector<std::string> shmEntriesWith(const std::string& token) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(token) != std::string::npos) found.push_back(name);
  }
  return found;
}

// Waits (generously) until no entry contains `token`; the ones left, if any.
inline std::vector<std::string> shmEntriesLeftWith(const std::string& token,
                                                   std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> left = shmEntriesWith(token);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = shmEntriesWith(token);
  }
  return left;
}

}  // namespace corvax_test

#endif  // TESTS_CORVAX_KV_LEFTOVERS_H_
