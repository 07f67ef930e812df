// The in-memory index of a store: each live key and where its record lies in
// the log.
//
// Neither keys nor record sizes are copied: a slot holds the key's hash and
// the record's offset, 8 bytes, and everything else is read from the record's
// header in the mapped log, which every call passes in as `region` (the log's
// first byte) and `regionSize` (the bytes of it the index may read). Open
// addressing with linear probing, at most three quarters full, over a table of
// any size (a hash picks its home slot by multiplication, not by a mask).
#ifndef TAVO_CORE_TAVO_INDEX_H_
#define TAVO_CORE_TAVO_INDEX_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tavo/core/tavo.h"
#include "tavo/core/varint.h"

class TavoIndex {
 public:
  // A live record as the index knows it; `slot` names it for setOffset().
  struct Entry {
    EntryLocation location;
    size_t slot;
  };

  TavoIndex() = default;
  TavoIndex(TavoIndex&&) noexcept = default;
  TavoIndex& operator=(TavoIndex&&) noexcept = default;
  TavoIndex(const TavoIndex&) = delete;
  TavoIndex& operator=(const TavoIndex&) = delete;

  // Reads the header of the record at `offset`; false when it is malformed
  // or any of the record lies past `regionSize`.
  static bool locate(const uint8_t* region, size_t regionSize, uint32_t offset,
                     EntryLocation* location);
  // locate() for a record whose two lengths take one byte each (nearly every
  // record), inline; false for any other, which locate() then judges.
  static bool locateShort(const uint8_t* region, size_t regionSize, size_t offset,
                          EntryLocation* location) {
    if (offset >= regionSize || offset > 0xffffffffu) return false;
    const uint32_t keyLength = region[offset];
    const size_t valueAt = offset + 1 + keyLength;
    if (keyLength == 0 || keyLength >= 0x80 || valueAt >= regionSize || region[valueAt] >= 0x80 ||
        region[valueAt] > regionSize - valueAt - 1) {
      return false;
    }
    location->offset = static_cast<uint32_t>(offset);
    location->keyLength = static_cast<uint16_t>(keyLength);
    location->headerSize = static_cast<uint16_t>(keyLength + 2);
    location->valueLength = region[valueAt];
    return true;
  }
  // The key of a record `locate` accepted.
  static std::string_view keyAt(const uint8_t* region, const EntryLocation& location) {
    const size_t start = location.offset + varint::computeRawVarint32Size(location.keyLength);
    return std::string_view(reinterpret_cast<const char*>(region + start), location.keyLength);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes of all live records: what a compacted log holds after its size
  // placeholder.
  size_t liveBytes() const { return liveBytes_; }
  // What the table takes in memory.
  size_t memoryBytes() const { return slots_.capacity() * sizeof(Slot); }

  // Frees the table.
  void clear();
  // Room for `count` keys without growing.
  void reserve(size_t count);
  // Gives back what a table sized for far more keys than it holds takes.
  void shrinkToFit();

  // Inline, with what it calls: every read makes one lookup, and its
  // instructions come on top of two cache misses (slot, record).
  [[gnu::always_inline]] bool find(const uint8_t* region, size_t regionSize, std::string_view key,
                                   EntryLocation* location) const {
    return slotOf(region, regionSize, key, hashOf(key), location) != kNone;
  }
  // Inserts the key of the record at `location` (which `locate` accepted), or
  // points the key at this record instead of its older one.
  void put(const uint8_t* region, size_t regionSize, const EntryLocation& location);
  // The same, with the key's hash already known (from hashOf()). Inline: a
  // load puts every record of the log, and a call per record costs about as
  // much as the put.
  void put(const uint8_t* region, size_t regionSize, const EntryLocation& location, uint32_t hash) {
    if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slotsFor(size_ + 1));
    Slot* const slots = slots_.data();
    for (size_t i = home(hash);; i = next(i)) {
      Slot& slot = slots[i];
      if (slot.hash == 0) {
        slot.hash = hash;
        slot.offset = location.offset;
        size_++;
        liveBytes_ += location.headerSize + location.valueLength;
        return;
      }
      if (slot.hash == hash && replaceIfSameKey(region, regionSize, location, &slot)) return;
    }
  }
  // Where a key of this hash is looked for first (null while the table is
  // empty): a load of a whole log prefetches it a few records before the
  // put, which hides most of its cache misses. The prefetch itself stays at
  // the caller: the compiler drops a function that only prefetches as one
  // without effect.
  const void* homeSlot(uint32_t hash) const {
    return slots_.empty() ? nullptr : &slots_[home(hash)];
  }
  [[gnu::always_inline]] static uint32_t hashOf(std::string_view key) {
    // Eight bytes at a time through one multiplication each: a read hashes
    // its key on every call, and the multiplication's high bits, which pick
    // the home slot, depend on every byte.
    // The last chunk may overlap the one before it: the length, mixed in
    // first, keeps keys of different lengths apart.
    const auto* p = reinterpret_cast<const uint8_t*>(key.data());
    const size_t size = key.size();
    uint64_t h = kHashSeed ^ (size * kHashMultiplier);
    if (size >= 8) {
      for (size_t at = 0; at + 8 < size; at += 8) h = mix(h ^ varint::loadLE64(p + at));
      h = mix(h ^ varint::loadLE64(p + size - 8));
    } else if (size >= 4) {
      h = mix(h ^
              (varint::loadLE32(p) | static_cast<uint64_t>(varint::loadLE32(p + size - 4)) << 32));
    } else if (size > 0) {
      h = mix(h ^ (p[0] | static_cast<uint64_t>(p[size / 2]) << 8 |
                   static_cast<uint64_t>(p[size - 1]) << 16));
    }
    h = mix(h);
    const auto hash = static_cast<uint32_t>(h >> 32);
    return hash != 0 ? hash : 1;  // 0 marks an empty slot
  }
  // False when the key was not there.
  bool erase(const uint8_t* region, size_t regionSize, std::string_view key);

  // Every live record.
  std::vector<Entry> entries(const uint8_t* region, size_t regionSize) const;
  // Every live record as (offset << 32 | slot): sorted, the log's order.
  std::vector<uint64_t> offsetsAndSlots() const;
  // After a rewrite of the log moved the record (its key bytes unchanged).
  void setOffset(size_t slot, uint32_t offset) { slots_[slot].offset = offset; }
  // Erases the given entries (from entries(); no change in between).
  void eraseEntries(const std::vector<Entry>& doomed);

 private:
  struct Slot {
    uint32_t hash = 0;  // 0: empty
    uint32_t offset = 0;
  };

  static constexpr uint64_t kHashSeed = 0x9e3779b97f4a7c15ull;
  static constexpr uint64_t kHashMultiplier = 0xff51afd7ed558ccdull;
  static uint64_t mix(uint64_t x) {
    x *= kHashMultiplier;
    return x ^ (x >> 29);
  }

  // locate() for the common record whose two lengths take one byte each,
  // without a call. Accepts exactly what locate() accepts for such a record.
  static bool locateInline(const uint8_t* region, size_t regionSize, uint32_t offset,
                           EntryLocation* location) {
    return locateShort(region, regionSize, offset, location) ||
           locate(region, regionSize, offset, location);
  }
  // Whether the record at `offset` holds `key` (then located into `location`).
  static bool holdsKey(const uint8_t* region, size_t regionSize, uint32_t offset,
                       std::string_view key, EntryLocation* location) {
    if (!locateInline(region, regionSize, offset, location) || location->keyLength != key.size()) {
      return false;
    }
    const std::string_view stored = keyAt(region, *location);
    const size_t size = key.size();
    if (size >= 8 && size <= 16) {
      // Two loads each, the second overlapping the first: no call for the
      // short keys most stores hold.
      const auto* a = reinterpret_cast<const uint8_t*>(key.data());
      const auto* b = reinterpret_cast<const uint8_t*>(stored.data());
      return ((varint::loadLE64(a) ^ varint::loadLE64(b)) |
              (varint::loadLE64(a + size - 8) ^ varint::loadLE64(b + size - 8))) == 0;
    }
    return stored == key;
  }

  size_t home(uint32_t hash) const {
    return static_cast<size_t>((static_cast<uint64_t>(hash) * slots_.size()) >> 32);
  }
  size_t next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  // The slot of `key`, or kNone.
  [[gnu::always_inline]] size_t slotOf(const uint8_t* region, size_t regionSize,
                                       std::string_view key, uint32_t hash,
                                       EntryLocation* location) const {
    if (size_ == 0) return kNone;
    const Slot* const slots = slots_.data();
    for (size_t i = home(hash);; i = next(i)) {
      const Slot slot = slots[i];
      if (slot.hash == 0) return kNone;
      if (slot.hash == hash && holdsKey(region, regionSize, slot.offset, key, location)) return i;
    }
  }
  void rehash(size_t slotCount);
  static size_t slotsFor(size_t count);
  // Points `slot` at the record at `location` when both hold the same key.
  bool replaceIfSameKey(const uint8_t* region, size_t regionSize, const EntryLocation& location,
                        Slot* slot);
  void removeAt(size_t slot, size_t recordSize);

  static constexpr size_t kNone = ~size_t{0};
  static constexpr size_t kMinimumSlots = 16;

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t liveBytes_ = 0;
};

#endif  // TAVO_CORE_TAVO_INDEX_H_
