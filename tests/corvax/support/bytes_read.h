// Bytes this process has read from files so far, all threads together
// (/proc/self/io rchar; socket receives do not count): a step that reads a
// file again shows as the file's size more.
#ifndef TESTS_CORVAX_SUPPORT_BYTES_READ_H_
#define TESTS_CORVAX_SUPPORT_BYTES_READ_H_

#include <cstdint>
#include <fstream>
#include <string>

inline uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

#endif  // TESTS_CORVAX_SUPPORT_BYTES_READ_H_
