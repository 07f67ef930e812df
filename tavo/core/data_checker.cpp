/*
 * Judges a data file against its meta record by trying, in order, the current size and digest,
 * then (only for records at MetaVersionActualSize or later) the size word at the start of the data
 * file, then the last confirmed size and digest, and reports discard when none matches. Each
 * digest is a zlib CRC-32 over the region after the four-byte size word, and is computed only when
 * sizeFits puts that region inside the file. Every message goes through note, which logs it and,
 * when the caller passes `why`, appends it there as a line.
 */
#include "tavo/core/data_checker.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>

#include "tavo/core/tavo_log.h"
#include "tavo/core/varint.h"

namespace {

void note(TavoLogLevel level, int line, const char* function, std::string* why, const char* format,
          ...) PLATFORM_PRINTF_FORMAT(5, 6);

void note(TavoLogLevel level, int line, const char* function, std::string* why, const char* format,
          ...) {
  // Formatting is skipped only when nobody collects the text and the level is below the current
  // log level; vsnprintf cuts longer messages to 511 characters.
  if (why == nullptr && static_cast<int>(level) < tavo_log::g_currentLogLevel.load()) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  tavo_log::logMessage(level, __FILE__, line, function, buffer);
  if (why != nullptr) {
    *why += buffer;
    *why += '\n';
  }
}

}  // namespace

uint32_t DataChecker::crc32(uint32_t crc, const uint8_t* data, size_t size) {
  while (size > 0) {
    // zlib's crc32 takes a uInt length, so a large buffer is fed in pieces of at most 2^30 bytes,
    // each call continuing the previous value; 3 GiB takes three calls.
    const uInt chunk = size > (1U << 30) ? (1U << 30) : static_cast<uInt>(size);
    crc = static_cast<uint32_t>(::crc32(crc, data, chunk));
    data += chunk;
    size -= chunk;
  }
  return crc;
}

size_t DataChecker::readActualSize(const uint8_t* file, const MetaInfo& meta,
                                   const std::string& tavoID, std::string* why) {
  const uint32_t oldStyleSize = varint::loadLE32(file);
  // Records older than MetaVersionActualSize have no size of their own, so the data file's size
  // word is the only source.
  if (meta.version < MetaVersionActualSize) return oldStyleSize;
  // A disagreement is only reported; the meta record's size is the one returned.
  if (oldStyleSize != meta.actualSize) {
    note(TavoLogWarning, __LINE__, "readActualSize", why,
         "[%s] actual size %u, meta actual size %u", tavoID.c_str(), oldStyleSize, meta.actualSize);
  }
  return meta.actualSize;
}

DataCheckResult DataChecker::check(const uint8_t* file, size_t fileSize, const MetaInfo& meta,
                                   const std::string& tavoID, std::string* why) {
  DataCheckResult result;
  const uint8_t* region = file + 4;
  const size_t actualSize = readActualSize(file, meta, tavoID, why);
  result.actualSize = actualSize;

  // sizeFits needs the size word plus the region inside the file: with a 4096-byte file, 4092 fits
  // and 4093 does not; `size < fileSize` also stops a huge size from wrapping `size + 4`.
  if (sizeFits(actualSize, fileSize)) {
    result.crcDigest = crc32(0, region, actualSize);
    if (result.crcDigest == meta.crcDigest) {
      result.decision = kDataCheckCurrent;
      return result;
    }
    note(TavoLogError, __LINE__, "checkDataValid", why,
         "check crc [%s] fail, crc32:%u, m_crcDigest:%u", tavoID.c_str(), meta.crcDigest,
         result.crcDigest);
  } else {
    note(TavoLogError, __LINE__, "checkDataValid", why,
         "check [%s] error: %zu size in total, file size is %zu", tavoID.c_str(), actualSize,
         fileSize);
  }

  // Only these records carry a second size and a last confirmed pair to fall back on.
  if (meta.version >= MetaVersionActualSize) {
    const uint32_t oldStyleSize = varint::loadLE32(file);
    if (oldStyleSize != actualSize) {
      note(TavoLogWarning, __LINE__, "checkDataValid", why,
           "oldStyleActualSize %u not equal to meta actual size %lu", oldStyleSize,
           static_cast<unsigned long>(actualSize));
      // The data file's own size word may disagree with the meta record while still matching the
      // current digest; that size is then accepted.
      if (sizeFits(oldStyleSize, fileSize)) {
        result.crcDigest = crc32(0, region, oldStyleSize);
        if (result.crcDigest == meta.crcDigest) {
          note(TavoLogInfo, __LINE__, "checkDataValid", why,
               "looks like [%s] been downgrade & upgrade again", tavoID.c_str());
          result.decision = kDataCheckOldStyleSize;
          result.actualSize = oldStyleSize;
          return result;
        }
      } else {
        note(TavoLogWarning, __LINE__, "checkDataValid", why,
             "oldStyleActualSize %u greater than file size %lu", oldStyleSize,
             static_cast<unsigned long>(fileSize));
      }
    }

    const uint32_t lastActualSize = meta.lastActualSize;
    if (sizeFits(lastActualSize, fileSize)) {
      result.crcDigest = crc32(0, region, lastActualSize);
      // This pair is checked against lastActualCRC, not the current digest.
      if (result.crcDigest == meta.lastActualCRC) {
        result.decision = kDataCheckLastConfirmed;
        result.actualSize = lastActualSize;
        return result;
      }
      note(TavoLogError, __LINE__, "checkDataValid", why,
           "check [%s] error: lastActualSize %u, lastActualCRC %u", tavoID.c_str(), lastActualSize,
           meta.lastActualCRC);
    } else {
      note(TavoLogError, __LINE__, "checkDataValid", why,
           "check [%s] error: lastActualSize %u, file size is %u", tavoID.c_str(), lastActualSize,
           static_cast<uint32_t>(fileSize));
    }
  }

  note(TavoLogInfo, __LINE__, "checkDataValid", why, "recover strategic for [%s] is %d",
       tavoID.c_str(), 0);
  // On discard, actualSize keeps the size read first and crcDigest the last digest computed.
  result.decision = kDataCheckDiscard;
  return result;
}
