#ifndef SETUP_PLATFORM_FILE_SYSTEM_H_
#define SETUP_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "setup/platform/error_code.h"

namespace zuv::platform {

// Paths are UTF-8 here; a Win32 implementation converts at its edge.
extern const char kPathSeparator;

// Folder of the running executable, empty when it cannot be told.
std::string ProgramFolder();

// Creates one folder level.
ErrorCode CreateFolder(const std::string& path);
// Removes a folder only when it is empty.
ErrorCode RemoveEmptyFolder(const std::string& path);
// Creates the folder and every missing parent; kErrorAlreadyExists when the
// folder was there before.
ErrorCode CreateFolderTree(const std::string& path);

// The hidden attribute on hosts that mark hidden files by a leading dot: a
// folder so named counts as hidden, any other cannot be hidden in place.
bool SetHiddenAttribute(const std::string& path);
bool ClearAttributes(const std::string& path);

bool CopyFileReplacing(const std::string& from, const std::string& to);
bool DeleteFileAt(const std::string& path);
bool FileExists(const std::string& path);

// What stands at a path, the last component not followed: a link (or any
// other redirecting entry the host knows) is reported as a link, never as
// what it points to.
enum class PathKind { kMissing, kFolder, kFile, kLink, kOther };
PathKind InspectPath(const std::string& path);
// Removes the link itself; its target is never touched. False when `path`
// is not a link or cannot be removed.
bool RemoveLink(const std::string& path);

// Opens a file for binary writing, emptied, without following a link at the
// last component: such a link is replaced by a new file. Null on failure.
std::FILE* OpenFileForWriting(const std::string& path);

struct FolderEntry {
  std::string name;
  bool is_folder = false;
};
// Lists a folder's entries, "." and ".." included as the host reports them.
// A link is listed as no folder, and a link at `path` itself is not listed
// through: the call fails.
bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries);

// Reduces a path to the root of the file system that holds it.
bool StripToRoot(std::string* path);
// Bytes the current user may still write on the file system of `root`.
bool FreeBytesAvailable(const std::string& root, std::uint64_t* bytes);

// Resolves "." and ".." and doubled separators without touching the disk.
bool CanonicalizePath(const std::string& path, std::string* out);

// Whether a path names its place from a root (a drive or share on hosts that
// have them), not from the current folder.
bool IsAbsolutePath(const std::string& path);
// Where an absolute path really leads: links on the part that exists are
// followed, the missing rest is appended as it is. False for a relative path
// or when the existing part cannot be resolved.
bool ResolveExistingPart(const std::string& path, std::string* out);

// The user's local application data folder, empty when unknown.
std::string LocalAppDataFolder();

// Folders nobody may install into, each matched as a case-insensitive prefix.
std::vector<std::string> ProtectedProgramFolders();

}  // namespace zuv::platform

#endif  // SETUP_PLATFORM_FILE_SYSTEM_H_
