/*
 * Gives each test a directory named after it and the process id under the system's temporary
 * folder, emptied when created and removed when destroyed, with static helpers that write and read
 * whole files as raw bytes.
 */
#ifndef TESTS_CORVAX_SUPPORT_TEST_DIR_H_
#define TESTS_CORVAX_SUPPORT_TEST_DIR_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// A fresh directory under the system's temporary folder, removed afterwards.
class TestDir {
 public:
  explicit TestDir(const std::string& name) {
    path_ = std::filesystem::temp_directory_path() /
            ("corvax_" + name + "_" + std::to_string(::getpid()));
    // Anything left from an earlier run under the same name and process id is wiped, so every test
    // starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  std::string path() const { return path_.string(); }
  std::string file(const std::string& rel) const { return (path_ / rel).string(); }

  static void write(const std::string& path, const std::string& content) {
    // Missing parent directories are made first, so a test can write straight to a nested path.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads back as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

#endif  // TESTS_CORVAX_SUPPORT_TEST_DIR_H_
