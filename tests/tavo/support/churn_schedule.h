// The operations of a churning writer, fixed by their index so that the test
// that kills the writer can tell, from the last index it acknowledged, what
// the store must hold.
#ifndef TESTS_TAVO_SUPPORT_CHURN_SCHEDULE_H_
#define TESTS_TAVO_SUPPORT_CHURN_SCHEDULE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace tavo_test {

struct ChurnOp {
  // Set `keys[0]` to churnValue(...), or remove every key in `keys`.
  bool remove = false;
  std::vector<size_t> keys;
};

// Every seventh operation removes two earlier keys at once (a rewrite of the
// log): a recent one and one from halfway back, so that the rewrite moves a
// large part of the log.
inline ChurnOp churnOp(size_t index) {
  ChurnOp op;
  if (index % 7 != 6) {
    op.keys.push_back(index);
    return op;
  }
  op.remove = true;
  op.keys.push_back(index - 3);
  size_t old = index / 2;
  if (old % 7 == 6) old--;
  if (old != index - 3) op.keys.push_back(old);
  return op;
}

inline std::string churnKey(const std::string& prefix, size_t index) {
  return prefix + "_" + std::to_string(index);
}

// A value between minSize and maxSize bytes that names its key.
inline std::string churnValue(const std::string& prefix, size_t index, size_t minSize,
                              size_t maxSize) {
  const size_t span = maxSize > minSize ? maxSize - minSize + 1 : 1;
  const size_t size = minSize + (index * 7919) % span;
  std::string value = churnKey(prefix, index) + ":";
  while (value.size() < size) value += static_cast<char>('a' + (value.size() + index) % 26);
  value.resize(size);
  return value;
}

// The value a hot-key writer stores at step `index`: its length and every
// byte follow from the index, so a reader can tell a torn value from a whole
// one and an older value from a newer one.
inline std::string hotValue(size_t index) {
  const size_t size = 16 + (index * 2654435761u) % 4000;
  std::string value = std::to_string(index) + ":";
  while (value.size() < size) value += static_cast<char>('a' + (index + value.size()) % 26);
  return value;
}

// The step a whole hot value was written at, or -1 when it is not whole.
inline long hotValueIndex(const std::string& value) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 18) return -1;
  for (size_t i = 0; i < colon; i++) {
    if (value[i] < '0' || value[i] > '9') return -1;
  }
  const long index = std::stol(value.substr(0, colon));
  return hotValue(static_cast<size_t>(index)) == value ? index : -1;
}

}  // namespace tavo_test

#endif  // TESTS_TAVO_SUPPORT_CHURN_SCHEDULE_H_
