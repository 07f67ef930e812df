// Codes of the "com.corvax.error.file" domain.
#ifndef CORVAX_CORE_UTIL_CORVAX_FILE_ERRORS_H_
#define CORVAX_CORE_UTIL_CORVAX_FILE_ERRORS_H_

#include <cstdint>

inline constexpr int32_t kCorvaxFileOpenArchive = 1;
inline constexpr int32_t kCorvaxFileGlobalInfo = 2;
inline constexpr int32_t kCorvaxFileEntryInfo = 3;
inline constexpr int32_t kCorvaxFileExists = 4;
inline constexpr int32_t kCorvaxFileOpenEntry = 5;
inline constexpr int32_t kCorvaxFileCreateOutput = 6;
inline constexpr int32_t kCorvaxFileNextEntry = 7;
inline constexpr int32_t kCorvaxFileUnsafeName = 8;
// The entry's data could not be read back as stored: a read error, a corrupt
// stream, a CRC or size that does not match.
inline constexpr int32_t kCorvaxFileDamagedEntry = 9;
// The unpacked data could not be written, a full disk for example.
inline constexpr int32_t kCorvaxFileWriteOutput = 10;

#endif  // CORVAX_CORE_UTIL_CORVAX_FILE_ERRORS_H_
