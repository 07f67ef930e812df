/*
 * Looks up resources that the build embeds in the executable as a table of byte ranges. Lookup
 * scans the table in order and matches on both kind and id. Data and icon lookups differ only in
 * the kind they pass.
 */
#include <cstddef>

#include "setup/platform/system.h"

// Filled by the build: every resource file is assembled into the executable.
extern "C" {
struct ZuvResourceEntry {
  int kind;  // 0 data, 1 icon
  int id;
  const unsigned char* begin;
  const unsigned char* end;
};
extern const ZuvResourceEntry zuv_resource_table[];
extern const std::size_t zuv_resource_count;
}

namespace zuv::platform {

namespace {

// The first entry matching both kind and id wins. On a miss, out is left untouched.
bool Find(int kind, int id, ResourceData* out) {
  for (std::size_t i = 0; i < zuv_resource_count; ++i) {
    const ZuvResourceEntry& entry = zuv_resource_table[i];
    if (entry.kind == kind && entry.id == id) {
      out->data = entry.begin;
      out->size = static_cast<std::size_t>(entry.end - entry.begin);
      return true;
    }
  }
  return false;
}

}  // namespace

bool FindDataResource(int id, ResourceData* out) {
  return Find(0, id, out);
}
bool FindIconResource(int id, ResourceData* out) {
  return Find(1, id, out);
}

}  // namespace zuv::platform
