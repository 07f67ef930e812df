#include "tavo/core/tavo_index.h"

#include <algorithm>

#include "tavo/core/varint.h"

namespace {

// A length as the log stores it (a varint32 that is not negative), read
// without passing `end`; false when malformed. Up to ten bytes, as the
// record reader takes them: those after the fifth carry nothing a 32-bit
// length keeps, and a load accepts such a record.
bool readLength(const uint8_t* region, size_t end, size_t* at, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < 10; i++) {
    if (*at >= end) return false;
    const uint8_t byte = region[(*at)++];
    if (i < 5) result |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = result;
      return result <= 0x7fffffff;
    }
  }
  return false;
}

}  // namespace

bool TavoIndex::locate(const uint8_t* region, size_t regionSize, uint32_t offset,
                       EntryLocation* location) {
  size_t at = offset;
  uint32_t keyLength = 0;
  uint32_t valueLength = 0;
  // keyAt() finds the key after the shortest encoding of its length, the one
  // every writer of these files uses.
  if (!readLength(region, regionSize, &at, &keyLength) || keyLength == 0 ||
      at - offset != varint::computeRawVarint32Size(keyLength) || keyLength > regionSize - at) {
    return false;
  }
  at += keyLength;
  if (!readLength(region, regionSize, &at, &valueLength) || valueLength > regionSize - at) {
    return false;
  }
  const size_t headerSize = at - offset;
  if (headerSize > 0xffff) return false;
  location->offset = offset;
  location->keyLength = static_cast<uint16_t>(keyLength);
  location->headerSize = static_cast<uint16_t>(headerSize);
  location->valueLength = valueLength;
  return true;
}

void TavoIndex::clear() {
  std::vector<Slot>().swap(slots_);
  size_ = 0;
  liveBytes_ = 0;
}

void TavoIndex::reserve(size_t count) {
  if (count * 4 > slots_.size() * 3) rehash(slotsFor(count));
}

void TavoIndex::shrinkToFit() {
  if (slots_.size() > kMinimumSlots && size_ * 8 < slots_.size()) rehash(slotsFor(size_));
}

void TavoIndex::rehash(size_t slotCount) {
  std::vector<Slot> old(slotCount);
  old.swap(slots_);
  // The stored hashes place every slot again without reading a key.
  for (const Slot& slot : old) {
    if (slot.hash == 0) continue;
    size_t i = home(slot.hash);
    while (slots_[i].hash != 0) i = next(i);
    slots_[i] = slot;
  }
}

void TavoIndex::put(const uint8_t* region, size_t regionSize, const EntryLocation& location) {
  put(region, regionSize, location, hashOf(keyAt(region, location)));
}

bool TavoIndex::replaceIfSameKey(const uint8_t* region, size_t regionSize,
                                 const EntryLocation& location, Slot* slot) {
  EntryLocation old;
  if (!locateInline(region, regionSize, slot->offset, &old) ||
      old.keyLength != location.keyLength || keyAt(region, old) != keyAt(region, location)) {
    return false;
  }
  liveBytes_ -= old.headerSize + old.valueLength;
  liveBytes_ += location.headerSize + location.valueLength;
  slot->offset = location.offset;
  return true;
}

// Half full when sized for a known count: a load puts every key right after
// sizing, and in a fuller table each put walks longer probe runs (the table
// still grows only at three quarters).
size_t TavoIndex::slotsFor(size_t count) {
  return std::max(kMinimumSlots, count * 2);
}

bool TavoIndex::erase(const uint8_t* region, size_t regionSize, std::string_view key) {
  EntryLocation location;
  const size_t i = slotOf(region, regionSize, key, hashOf(key), &location);
  if (i == kNone) return false;
  removeAt(i, location.headerSize + location.valueLength);
  return true;
}

std::vector<TavoIndex::Entry> TavoIndex::entries(const uint8_t* region, size_t regionSize) const {
  std::vector<Entry> all;
  all.reserve(size_);
  for (size_t i = 0; i < slots_.size(); i++) {
    Entry entry;
    if (slots_[i].hash != 0 && locate(region, regionSize, slots_[i].offset, &entry.location)) {
      entry.slot = i;
      all.push_back(entry);
    }
  }
  return all;
}

std::vector<uint64_t> TavoIndex::offsetsAndSlots() const {
  std::vector<uint64_t> all;
  all.reserve(size_);
  for (size_t i = 0; i < slots_.size(); i++) {
    if (slots_[i].hash != 0) all.push_back(static_cast<uint64_t>(slots_[i].offset) << 32 | i);
  }
  return all;
}

void TavoIndex::eraseEntries(const std::vector<Entry>& doomed) {
  // Erasing moves slots back: find each one again by its hash and offset.
  std::vector<Slot> wanted;
  wanted.reserve(doomed.size());
  for (const Entry& entry : doomed) wanted.push_back(slots_[entry.slot]);
  for (size_t d = 0; d < wanted.size(); d++) {
    for (size_t i = home(wanted[d].hash); slots_[i].hash != 0; i = next(i)) {
      if (slots_[i].hash == wanted[d].hash && slots_[i].offset == wanted[d].offset) {
        removeAt(i, doomed[d].location.headerSize + doomed[d].location.valueLength);
        break;
      }
    }
  }
}

// Backward shift: later slots of the same probe run move up, so lookups never
// need markers for erased keys.
void TavoIndex::removeAt(size_t index, size_t recordSize) {
  liveBytes_ -= recordSize;
  size_--;
  size_t hole = index;
  for (size_t i = next(hole);; i = next(i)) {
    Slot& slot = slots_[i];
    if (slot.hash == 0) break;
    const size_t start = home(slot.hash);
    // The slot may fill the hole unless its home lies cyclically in (hole, i].
    const bool homeBetween =
        hole <= i ? (start > hole && start <= i) : (start > hole || start <= i);
    if (homeBetween) continue;
    slots_[hole] = slot;
    hole = i;
  }
  slots_[hole] = Slot();
}
