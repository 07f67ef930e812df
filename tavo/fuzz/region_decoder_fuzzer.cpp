// Feeds arbitrary bytes to the region decoder, the typed value readers and
// the load checks. Any read outside the input is a crash under ASan.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "tavo/core/data_checker.h"
#include "tavo/core/meta_info.h"
#include "tavo/core/record_reader.h"
#include "tavo/core/region_decoder.h"
#include "tavo/core/tavo_log.h"

namespace {

void readAllTypes(const uint8_t* value, size_t size) {
  auto attempt = [&](auto read) {
    try {
      RecordReader reader(value, size);
      read(reader);
    } catch (const std::exception&) {
    }
  };
  attempt([](RecordReader& r) { r.readBool(); });
  attempt([](RecordReader& r) { r.readInt32(); });
  attempt([](RecordReader& r) { r.readDouble(); });
  attempt([](RecordReader& r) { r.readString(); });
  attempt([](RecordReader& r) { r.readBytes(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    tavo_log::setLogLevel(TavoLogNone);
    return true;
  }();
  (void)quiet;

  TavoIndex index;
  try {
    RegionDecoder::decodeMap(&index, data, size);
  } catch (const std::exception&) {
  }
  const std::vector<TavoIndex::Entry> entries = index.entries(data, size);
  if (entries.size() != index.size()) abort();
  for (const TavoIndex::Entry& entry : entries) {
    const EntryLocation& location = entry.location;
    const size_t end =
        static_cast<size_t>(location.offset) + location.headerSize + location.valueLength;
    if (end > size) abort();
    // Every live key is found again by its own bytes, at its own record.
    EntryLocation found;
    if (!index.find(data, size, TavoIndex::keyAt(data, location), &found) ||
        found.offset != location.offset) {
      abort();
    }
    readAllTypes(data + location.offset + location.headerSize, location.valueLength);
  }
  if (size > 1) {
    TavoIndex tail;
    try {
      RegionDecoder::decodeTail(&tail, data, size, data[0] % size);
    } catch (const std::exception&) {
    }
  }

  // The first bytes as a meta record, the rest as a data file.
  if (size >= MetaInfo::kRecordSize + 4) {
    MetaInfo meta;
    meta.read(data);
    std::vector<uint8_t> file(data + MetaInfo::kRecordSize, data + size);
    DataChecker::check(file.data(), file.size(), meta, "fuzz", nullptr);
  }
  return 0;
}
