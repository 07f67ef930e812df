#include "corvax/core/Util/corvax_file_impl.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/log/corvax_log.h"

namespace {

constexpr size_t kCopyChunk = 64 * 1024;

CorvaxErrorPtr fileError(int32_t code, const std::string& text) {
  return CorvaxError::errorWithDomain(kCorvaxFileErrorDomain, code,
                                      {{kCorvaxErrorDescriptionKey, text}});
}

struct ArchiveCloser {
  unzFile file;
  ~ArchiveCloser() {
    if (file != nullptr) unzClose(file);
  }
};

// Reads the current entry's name whatever its length.
bool currentEntry(unzFile zip, std::string* name) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(info.size_filename) + 1, '\0');
  if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr,
                              0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  name->assign(buffer.data(), static_cast<size_t>(info.size_filename));
  return true;
}

// The reading library refuses an archive that holds nothing but its end
// record; such an archive is valid and simply empty.
bool isEmptyArchive(const std::string& path) {
  std::ifstream in(CorvaxUtil::toFsPath(path), std::ios::binary | std::ios::ate);
  if (!in.is_open()) return false;
  const std::streamoff size = in.tellg();
  constexpr std::streamoff kEndRecord = 22;
  constexpr std::streamoff kMaxComment = 0xffff;
  if (size < kEndRecord) return false;
  const std::streamoff tail = std::min(size, kEndRecord + kMaxComment);
  std::string bytes(static_cast<size_t>(tail), '\0');
  in.seekg(size - tail);
  in.read(&bytes[0], tail);
  if (!in) return false;
  for (size_t at = bytes.size() - static_cast<size_t>(kEndRecord) + 1; at-- > 0;) {
    if (bytes.compare(at, 4, "PK\x05\x06") != 0) continue;
    auto u16 = [&](size_t off) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + off])) |
             static_cast<unsigned>(static_cast<unsigned char>(bytes[at + off + 1])) << 8;
    };
    const unsigned commentLength = u16(20);
    if (at + static_cast<size_t>(kEndRecord) + commentLength != bytes.size()) continue;
    return u16(8) == 0 && u16(10) == 0 && bytes.compare(at + 12, 4, std::string(4, '\0')) == 0;
  }
  return false;
}

std::string nativeSeparators(std::string text) {
  for (char& c : text) {
    if (c == '/' || c == '\\') c = kCorvaxPathSeparator;
  }
  return text;
}

}  // namespace

std::shared_ptr<CorvaxFileImpl> CorvaxFileImpl::sharedInstance() {
  // Never destroyed, so threads still running at exit find it intact.
  static const auto* const instance =
      new std::shared_ptr<CorvaxFileImpl>(std::make_shared<CorvaxFileImpl>());
  return *instance;
}

bool CorvaxFileImpl::isSafeEntryName(const std::string& name) {
  if (name.empty()) return true;
  if (name[0] == '/' || name[0] == '\\') return false;
  // Drive letters and device names are absolute on the shipping platform.
  if (name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

CorvaxErrorPtr CorvaxFileImpl::unzipFileAtPath(const std::string& zipPath,
                                               const std::string& destDir, bool keepExisting,
                                               const std::string& /*password*/) {
  ArchiveCloser zip{unzOpen64(zipPath.c_str())};
  if (zip.file == nullptr) {
    if (isEmptyArchive(zipPath)) return nullptr;
    return fileError(1, "无法打开文件：" + zipPath);
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.file, &global) != UNZ_OK) {
    return fileError(2, "Failed to get global info：" + zipPath);
  }
  if (global.number_entry == 0) return nullptr;

  // Every name is judged before the first byte is written.
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(global.number_entry));
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    std::string name;
    if (!currentEntry(zip.file, &name)) {
      return fileError(3, "Failed to get file info：" + zipPath);
    }
    if (!isSafeEntryName(name)) {
      std::string line = "Refused unsafe entry ";
      line.append(name).append(" in ").append(zipPath);
      CORVAX_LOG_ERROR(line);
      return fileError(8, "Unsafe entry name in ZIP：" + name);
    }
    names.push_back(std::move(name));
    if (i + 1 < global.number_entry && unzGoToNextFile(zip.file) != UNZ_OK) {
      return fileError(7, "Failed to go to next file in ZIP：" + zipPath);
    }
  }
  if (unzGoToFirstFile(zip.file) != UNZ_OK) {
    return fileError(3, "Failed to get file info：" + zipPath);
  }

  std::vector<char> buffer(kCopyChunk);
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const std::string& name = names[i];
    const bool isDirEntry = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const bool skip = name.find("__MACOSX/") != std::string::npos;
    if (!skip) {
      std::string joined = destDir;
      joined.append(1, kCorvaxPathSeparator).append(name);
      const std::string target = nativeSeparators(std::move(joined));
      if (!keepExisting && CorvaxUtil::isFileExist(target)) {
        return fileError(4, "文件已存在：" + target);
      }
      CorvaxFileHelper::ensureDirectoryExists(target, false);
      std::error_code ec;
      const auto fsTarget = CorvaxUtil::toFsPath(target);
      const bool exists = std::filesystem::exists(std::filesystem::symlink_status(fsTarget, ec));
      if (isDirEntry) {
        CorvaxFileHelper::ensureDirectoryExists(target, true);
      } else if (!exists) {
        if (unzOpenCurrentFile(zip.file) != UNZ_OK) {
          return fileError(5, "Failed to open file in ZIP：" + zipPath);
        }
        std::ofstream out(fsTarget, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
          unzCloseCurrentFile(zip.file);
          return fileError(6, "Failed to create output file：" + zipPath);
        }
        int got = 0;
        while ((got = unzReadCurrentFile(zip.file, buffer.data(),
                                         static_cast<unsigned>(buffer.size()))) > 0) {
          out.write(buffer.data(), got);
        }
        out.close();
        unzCloseCurrentFile(zip.file);
      }
    }
    if (!last && unzGoToNextFile(zip.file) != UNZ_OK) {
      return fileError(7, "Failed to go to next file in ZIP：" + zipPath);
    }
  }
  return nullptr;
}
