// A second process for the store's tests: takes file locks and reads and
// writes stores on command, reporting on standard output.
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/disk_file.h"
#include "platform/process_file_lock.h"
#include "tavo/core/tavo.h"
#include "tests/tavo/support/churn_schedule.h"

namespace {

Tavo* openStore(char** argv) {
  Tavo::initializeTavo(argv[2], TavoLogNone, nullptr);
  // Tests with a stopped lock holder shorten the wait for it.
  if (const char* limit = getenv("TAVO_TEST_LOCK_WAIT_MS")) Tavo::setLockWaitLimit(atoi(limit));
  return Tavo::tavoWithID(argv[3], TAVO_MULTI_PROCESS);
}

platform::LockType lockType(const std::string& name) {
  return name == "shared" ? platform::kSharedLockType : platform::kExclusiveLockType;
}

// Commands on stdin: "lock TYPE", "unlock TYPE", "try TYPE"; answers "ok"/"busy"/"fail".
int lockSession(const std::string& path) {
  platform::DiskFile file(path);
  if (!file.open()) return 3;
  platform::ProcessFileLock lock(&file);
  std::string command;
  std::string type;
  while (std::cin >> command >> type) {
    bool ok = false;
    bool tryAgain = false;
    if (command == "lock") {
      ok = lock.lock(lockType(type));
    } else if (command == "unlock") {
      ok = lock.unlock(lockType(type));
    } else if (command == "try") {
      ok = lock.try_lock(lockType(type), &tryAgain);
      if (ok) lock.unlock(lockType(type));
    }
    printf("%s\n", ok ? "ok" : (tryAgain ? "busy" : "fail"));
    fflush(stdout);
  }
  return 0;
}

// Commands on stdin, one per line; each answers one line.
//   set KEY VALUE | big KEY SIZE | get KEY | count | size | trim | clear
int storeSession(Tavo* tavo) {
  std::string command;
  while (std::cin >> command) {
    std::string answer = "ok";
    if (command == "set") {
      std::string key;
      std::string value;
      std::cin >> key >> value;
      if (!tavo->setString(value, key)) answer = "fail";
    } else if (command == "big") {
      std::string key;
      size_t size = 0;
      std::cin >> key >> size;
      if (!tavo->setString(std::string(size, 'b'), key)) answer = "fail";
    } else if (command == "get") {
      std::string key;
      std::cin >> key;
      if (!tavo->getString(key, answer)) answer = "<absent>";
    } else if (command == "count") {
      answer = std::to_string(tavo->count());
    } else if (command == "size") {
      answer = std::to_string(tavo->totalSize());
    } else if (command == "trim") {
      tavo->trim();
    } else if (command == "clear") {
      tavo->clearAll();
    } else {
      answer = "unknown";
    }
    printf("%s\n", answer.c_str());
    fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  if (command == "locks") return lockSession(argv[2]);
  if (argc < 4) return 2;
#if !defined(_WIN32)
  if (command == "readonly-reads" && geteuid() == 0) {
    // Root writes whatever the files' modes say; as nobody it cannot.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 4;
  }
#endif
  Tavo* tavo = openStore(argv);
  if (tavo == nullptr) return 3;
  if (command == "session") return storeSession(tavo);
  if (command == "set" && argc == 6) {
    return tavo->setString(argv[5], argv[4]) ? 0 : 1;
  }
  if (command == "get" && argc == 5) {
    std::string value;
    printf("%s\n", tavo->getString(argv[4], value) ? value.c_str() : "<absent>");
    return 0;
  }
  if (command == "rm" && argc >= 5) {
    tavo->removeValuesForKeys(std::vector<std::string>(argv + 4, argv + argc));
    return 0;
  }
  if (command == "write" && argc == 6) {
    const std::string prefix = argv[4];
    const int count = atoi(argv[5]);
    for (int i = 0; i < count; i++) {
      if (!tavo->setInt32(i, prefix + "_" + std::to_string(i))) return 1;
    }
    return 0;
  }
  if (command == "race" && argc == 6) {
    // Opened (files mapped, nothing loaded): wait for the start line.
    printf("open\n");
    fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go)) return 1;
    return tavo->setString(argv[5], argv[4]) ? 0 : 1;
  }
  if (command == "churn" && argc == 7) {
    // Runs the churn schedule until killed; prints each operation's index
    // only after it returned.
    const std::string prefix = argv[4];
    const size_t minSize = strtoul(argv[5], nullptr, 10);
    const size_t maxSize = strtoul(argv[6], nullptr, 10);
    for (size_t i = 0;; i++) {
      const tavo_test::ChurnOp op = tavo_test::churnOp(i);
      if (op.remove) {
        std::vector<std::string> keys;
        for (size_t k : op.keys) keys.push_back(tavo_test::churnKey(prefix, k));
        tavo->removeValuesForKeys(keys);
      } else if (!tavo->setString(tavo_test::churnValue(prefix, i, minSize, maxSize),
                                  tavo_test::churnKey(prefix, i))) {
        return 1;
      }
      printf("%zu\n", i);
      fflush(stdout);
    }
  }
  if (command == "hot") {
    // Rewrites one key with ever newer values, and the whole log every few
    // steps; prints each step only after its write returned. Runs until
    // killed.
    for (size_t i = 0;; i++) {
      if (!tavo->setString(tavo_test::hotValue(i), "hot")) return 1;
      if (i % 3 == 0) {
        tavo->setString(std::string(300, 'f'), "filler_a");
        tavo->setString(std::string(300, 'g'), "filler_b");
        tavo->removeValuesForKeys({"filler_a", "filler_b"});
      }
      printf("%zu\n", i);
      fflush(stdout);
    }
  }
  if (command == "readonly-reads" && argc == 6) {
    // Reads KEY for MS milliseconds; prints how many reads found it and the
    // longest read in milliseconds.
    const std::string key = argv[4];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(argv[5]));
    long found = 0;
    long long longest = 0;
    std::string value;
    while (std::chrono::steady_clock::now() < end) {
      const auto start = std::chrono::steady_clock::now();
      if (tavo->getString(key, value)) found++;
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      if (took > longest) longest = took;
    }
    printf("%ld %lld\n", found, longest);
    return 0;
  }
  if (command == "steady" && argc == 5) {
    // Writes KEY over and over without a pause until killed; says "writing"
    // once the first write returned.
    if (!tavo->setInt32(0, argv[4])) return 1;
    printf("writing\n");
    fflush(stdout);
    for (int32_t i = 1;; i++) {
      if (!tavo->setInt32(i, argv[4])) return 1;
    }
  }
  if (command == "stream") {
    // Reports each write only after it returned; runs until killed.
    for (int i = 0;; i++) {
      if (!tavo->setInt32(i, "k" + std::to_string(i))) return 1;
      printf("%d\n", i);
      fflush(stdout);
    }
  }
  return 2;
}
