#include "tavo/core/growth_rule.h"

#include <algorithm>

#include "platform/path_util.h"

size_t GrowthRule::reserve(size_t needed, size_t count) {
  count = std::max<size_t>(count, 1);
  const size_t average = (needed + count - 1) / count;
  return std::min(average * std::max<size_t>(8, count / 2), needed / 2);
}

size_t GrowthRule::targetSize(size_t fileSize, size_t needed, size_t reserve) {
  if (static_cast<uint64_t>(needed) >= kMaxFileSize) return 0;
  // Small files double: growth steps stay few and sizes stay powers of two.
  // Past a bound, doubling would add up to twice what is needed, so a large
  // file gets what it needs plus the reserve.
  constexpr size_t kDoublingLimit = size_t{64} << 20;
  size_t target = std::max(fileSize, platform::pageSize());
  do {
    target *= 2;
  } while (target <= needed + reserve);
  if (target > kDoublingLimit) target = platform::roundUpToPages(needed + reserve + 1);
  return static_cast<size_t>(std::min<uint64_t>(target, kMaxFileSize));
}
