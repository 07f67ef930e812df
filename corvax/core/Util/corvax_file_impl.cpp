#include "corvax/core/Util/corvax_file_impl.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/model/corvax_error_code.h"

namespace {

constexpr size_t kCopyChunk = 64 * 1024;

CorvaxErrorPtr fileError(int32_t code, const std::string& text) {
  return CorvaxError::errorWithDomain(kCorvaxFileErrorDomain, code,
                                      {{kCorvaxErrorDescriptionKey, text}});
}

struct EntryInfo {
  std::string name;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
};

// Reads the current entry's name, whatever its length, and its sizes.
bool currentEntry(unzFile zip, EntryInfo* entry) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(info.size_filename) + 1, '\0');
  if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr,
                              0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  entry->name.assign(buffer.data(), static_cast<size_t>(info.size_filename));
  entry->size = info.uncompressed_size;
  entry->compressedSize = info.compressed_size;
  return true;
}

// Closes the entry opened for reading; the result tells whether its CRC held.
struct EntryCloser {
  unzFile file;
  bool open = true;
  int close() {
    open = false;
    return unzCloseCurrentFile(file);
  }
  ~EntryCloser() {
    if (open) unzCloseCurrentFile(file);
  }
};

constexpr uint64_t kEndRecordSize = 22;

struct EndRecord {
  uint64_t offset = 0;
  unsigned commentLength = 0;
  bool empty = false;
};

// The end record whose comment reaches exactly to the end of the file,
// searched over the whole reach a comment may have (65,535 bytes).
bool findEndRecord(const std::string& path, EndRecord* record) {
  std::ifstream in(CorvaxUtil::toFsPath(path), std::ios::binary | std::ios::ate);
  if (!in.is_open()) return false;
  const std::streamoff size = in.tellg();
  constexpr std::streamoff kEndRecord = static_cast<std::streamoff>(kEndRecordSize);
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
    record->offset = static_cast<uint64_t>(size - tail) + at;
    record->commentLength = commentLength;
    record->empty =
        u16(8) == 0 && u16(10) == 0 && bytes.compare(at + 12, 4, std::string(4, '\0')) == 0;
    return true;
  }
  return false;
}

// The reading library refuses an archive that holds nothing but its end
// record; such an archive is valid and simply empty.
bool isEmptyArchive(const std::string& path) {
  EndRecord record;
  return findEndRecord(path, &record) && record.empty;
}

// The reading library looks for the end record only 65,535 bytes back from
// the end, so a comment longer than 65,513 bytes hides it. An archive with
// a comment is read through a view that ends with the end record; the
// comment itself is never needed.
struct ArchiveView {
  zlib_filefunc64_def inner{};
  uint64_t end = 0;

  static ArchiveView* of(voidpf opaque) { return static_cast<ArchiveView*>(opaque); }
  static voidpf ZCALLBACK open(voidpf opaque, const void* name, int mode) {
    const auto& f = of(opaque)->inner;
    return f.zopen64_file(f.opaque, name, mode);
  }
  static uLong ZCALLBACK read(voidpf opaque, voidpf stream, void* buffer, uLong size) {
    const auto& f = of(opaque)->inner;
    return f.zread_file(f.opaque, stream, buffer, size);
  }
  static uLong ZCALLBACK write(voidpf opaque, voidpf stream, const void* buffer, uLong size) {
    const auto& f = of(opaque)->inner;
    return f.zwrite_file(f.opaque, stream, buffer, size);
  }
  static ZPOS64_T ZCALLBACK tell(voidpf opaque, voidpf stream) {
    const auto& f = of(opaque)->inner;
    return f.ztell64_file(f.opaque, stream);
  }
  static long ZCALLBACK seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
    ArchiveView* view = of(opaque);
    const auto& f = view->inner;
    if (origin == ZLIB_FILEFUNC_SEEK_END) {
      return f.zseek64_file(f.opaque, stream, view->end + offset, ZLIB_FILEFUNC_SEEK_SET);
    }
    return f.zseek64_file(f.opaque, stream, offset, origin);
  }
  static int ZCALLBACK close(voidpf opaque, voidpf stream) {
    const auto& f = of(opaque)->inner;
    return f.zclose_file(f.opaque, stream);
  }
  static int ZCALLBACK error(voidpf opaque, voidpf stream) {
    const auto& f = of(opaque)->inner;
    return f.zerror_file(f.opaque, stream);
  }
};

// An open archive (file null when it cannot be read), closed on scope exit.
class Archive {
 public:
  explicit Archive(const std::string& path) {
    EndRecord record;
    if (!findEndRecord(path, &record) || record.commentLength == 0) {
      file = unzOpen64(path.c_str());
      return;
    }
    view_ = std::make_unique<ArchiveView>();
    fill_fopen64_filefunc(&view_->inner);
    view_->end = record.offset + kEndRecordSize;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &ArchiveView::open;
    functions.zread_file = &ArchiveView::read;
    functions.zwrite_file = &ArchiveView::write;
    functions.ztell64_file = &ArchiveView::tell;
    functions.zseek64_file = &ArchiveView::seek;
    functions.zclose_file = &ArchiveView::close;
    functions.zerror_file = &ArchiveView::error;
    functions.opaque = view_.get();
    file = unzOpen2_64(path.c_str(), &functions);
  }
  ~Archive() {
    if (file != nullptr) unzClose(file);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  unzFile file = nullptr;

 private:
  // Outlives the file: the reading library calls through it until closed.
  std::unique_ptr<ArchiveView> view_;
};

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
  // The system reads a name only up to a NUL: the rest would name another
  // file, or the folder itself.
  if (name.find('\0') != std::string::npos) return false;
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

namespace {

// What one unpack created, so that a failure can take it back. A target that
// did not exist goes as a whole; inside an existing one only the files and
// directories this call made go, never what was there before.
class UnpackUndo {
 public:
  explicit UnpackUndo(const std::string& destDir) : dest_(CorvaxUtil::toFsPath(destDir)) {
    std::error_code ec;
    destExisted_ = std::filesystem::exists(std::filesystem::symlink_status(dest_, ec));
  }
  // Notes the directories that creating target's parents will add.
  void willCreateParentsOf(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto dir = target.parent_path(); !dir.empty() && dir != dest_ && dir != dir.parent_path();
         dir = dir.parent_path()) {
      if (std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) break;
      missing.push_back(dir);
    }
    dirs_.insert(dirs_.end(), missing.rbegin(), missing.rend());
  }
  void created(const std::filesystem::path& path) { files_.push_back(path); }

  void rollBack() const {
    std::error_code ec;
    if (!destExisted_) {
      std::filesystem::remove_all(dest_, ec);
      return;
    }
    for (const auto& file : files_) std::filesystem::remove(file, ec);
    // Deepest first; a directory that is not empty is left alone.
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) std::filesystem::remove(*it, ec);
  }

 private:
  std::filesystem::path dest_;
  bool destExisted_ = false;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> dirs_;
};

uint64_t fileSizeOrZero(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(CorvaxUtil::toFsPath(path), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

// The whole central directory, judged before the first byte is written.
CorvaxErrorPtr readDirectory(unzFile zip, const std::string& zipPath,
                             std::vector<EntryInfo>* entries) {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    return fileError(kCorvaxFileGlobalInfo, "Failed to get global info：" + zipPath);
  }
  const uint64_t archiveSize = fileSizeOrZero(zipPath);
  entries->reserve(static_cast<size_t>(std::min<ZPOS64_T>(global.number_entry, 65536)));
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    EntryInfo entry;
    if (!currentEntry(zip, &entry)) {
      return fileError(kCorvaxFileEntryInfo, "Failed to get file info：" + zipPath);
    }
    if (!CorvaxFileImpl::isSafeEntryName(entry.name)) {
      std::string line = "Refused unsafe entry ";
      line.append(entry.name).append(" in ").append(zipPath);
      CORVAX_LOG_ERROR(line);
      return fileError(kCorvaxFileUnsafeName, "Unsafe entry name in ZIP：" + entry.name);
    }
    if (entry.compressedSize > archiveSize) {
      return fileError(kCorvaxFileDamagedEntry, "Damaged entry in ZIP：" + entry.name +
                                                    " claims more data than " + zipPath + " holds");
    }
    entries->push_back(std::move(entry));
    if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
      return fileError(kCorvaxFileNextEntry, "Failed to go to next file in ZIP：" + zipPath);
    }
  }
  return nullptr;
}

// Copies the current entry to target. Every read and write is checked, the
// entry may not grow past its declared size, and its CRC must hold.
CorvaxErrorPtr copyEntry(unzFile zip, const std::string& zipPath, const EntryInfo& entry,
                         const std::filesystem::path& target, const std::string& targetText,
                         std::vector<char>* buffer, UnpackUndo* undo) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    return fileError(kCorvaxFileOpenEntry, "Failed to open file in ZIP：" + zipPath);
  }
  EntryCloser entryCloser{zip};
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    return fileError(kCorvaxFileCreateOutput, "Failed to create output file：" + zipPath);
  }
  undo->created(target);
  const auto damaged = [&](const std::string& why) {
    return fileError(kCorvaxFileDamagedEntry,
                     "Damaged entry in ZIP：" + entry.name + " (" + why + ") in " + zipPath);
  };
  uint64_t written = 0;
  for (;;) {
    const int got = unzReadCurrentFile(zip, buffer->data(), static_cast<unsigned>(buffer->size()));
    if (got < 0) return damaged("read error " + std::to_string(got));
    if (got == 0) break;
    if (written + static_cast<uint64_t>(got) > entry.size) return damaged("longer than declared");
    out.write(buffer->data(), got);
    if (!out)
      return fileError(kCorvaxFileWriteOutput, "Failed to write output file：" + targetText);
    written += static_cast<uint64_t>(got);
  }
  if (written != entry.size) return damaged("shorter than declared");
  const int closed = entryCloser.close();
  if (closed == UNZ_CRCERROR) return damaged("CRC mismatch");
  if (closed != UNZ_OK) return damaged("close error " + std::to_string(closed));
  out.close();
  if (!out) return fileError(kCorvaxFileWriteOutput, "Failed to write output file：" + targetText);
  return nullptr;
}

}  // namespace

bool CorvaxFileImpl::unpackedSize(const std::string& zipPath, uint64_t* total) {
  Archive zip(zipPath);
  if (zip.file == nullptr) {
    if (!isEmptyArchive(zipPath)) return false;
    *total = 0;
    return true;
  }
  std::vector<EntryInfo> entries;
  if (readDirectory(zip.file, zipPath, &entries)) return false;
  uint64_t sum = 0;
  for (const auto& entry : entries) sum += entry.size;
  *total = sum;
  return true;
}

CorvaxErrorPtr CorvaxFileImpl::unzipFileAtPath(const std::string& zipPath,
                                               const std::string& destDir, bool keepExisting,
                                               const std::string& /*password*/) {
  Archive zip(zipPath);
  if (zip.file == nullptr) {
    if (isEmptyArchive(zipPath)) return nullptr;
    return fileError(kCorvaxFileOpenArchive, "无法打开文件：" + zipPath);
  }
  std::vector<EntryInfo> entries;
  if (auto error = readDirectory(zip.file, zipPath, &entries)) return error;
  if (entries.empty()) return nullptr;
  if (unzGoToFirstFile(zip.file) != UNZ_OK) {
    return fileError(kCorvaxFileEntryInfo, "Failed to get file info：" + zipPath);
  }

  UnpackUndo undo(destDir);
  auto fail = [&undo](CorvaxErrorPtr error) {
    undo.rollBack();
    CORVAX_LOG_ERROR("Unpacking failed, partial files removed: " + error->message());
    return error;
  };
  std::vector<char> buffer(kCopyChunk);
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool last = i + 1 == entries.size();
    const EntryInfo& entry = entries[i];
    const std::string& name = entry.name;
    const bool isDirEntry = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const bool skip = name.find("__MACOSX/") != std::string::npos;
    if (!skip) {
      std::string joined = destDir;
      joined.append(1, kCorvaxPathSeparator).append(name);
      const std::string target = nativeSeparators(std::move(joined));
      if (!keepExisting && CorvaxUtil::isFileExist(target)) {
        return fail(fileError(kCorvaxFileExists, "文件已存在：" + target));
      }
      const auto fsTarget = CorvaxUtil::toFsPath(target);
      undo.willCreateParentsOf(isDirEntry ? fsTarget / "." : fsTarget);
      CorvaxFileHelper::ensureDirectoryExists(target, isDirEntry);
      std::error_code ec;
      const bool exists = std::filesystem::exists(std::filesystem::symlink_status(fsTarget, ec));
      if (!isDirEntry && !exists) {
        if (auto error = copyEntry(zip.file, zipPath, entry, fsTarget, target, &buffer, &undo)) {
          return fail(std::move(error));
        }
      }
    }
    if (!last && unzGoToNextFile(zip.file) != UNZ_OK) {
      return fail(fileError(kCorvaxFileNextEntry, "Failed to go to next file in ZIP：" + zipPath));
    }
  }
  return nullptr;
}
