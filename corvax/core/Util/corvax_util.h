#ifndef CORVAX_CORE_UTIL_CORVAX_UTIL_H_
#define CORVAX_CORE_UTIL_CORVAX_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/vantry_export.h"

// Digests, version comparison, file queries and text helpers of the hub.
class CorvaxUtil {
 public:
  // 32 lowercase hex digits; empty when the file cannot be opened. Only a
  // regular file is read, never through a link at the path itself, and no
  // further than the size it had when opened.
  static std::string md5File(const std::string& path);
  static std::string md5String(const std::string& text);
  // Archive by-products (__MACOSX, .DS_Store) always pass; the digest must be
  // lowercase. actual, when given, receives the digest the file has (empty
  // when it was not read).
  static bool checkMD5ForFile(const std::string& path, const std::string& md5,
                              std::string* actual = nullptr);
  // Every name by innerFilePath's rules; false at the first that fails.
  static bool checkInnerMD5ForFolder(const std::string& dir,
                                     const std::map<std::string, std::string>& md5s);
  // The file an inner digest's name (a path inside the archive) stands for
  // below dir, judged by the unpacker's rules for entry names: false, before
  // anything is opened, for a name that is empty, absolute or climbs out, or
  // whose way down passes a link or anything but a folder.
  static bool innerFilePath(const std::string& dir, const std::string& name, std::string* path);

  // Whether a is strictly newer than b; parts that are not plain int32
  // numbers make the versions incomparable (false).
  static bool checkAppVersion(const std::string& a, const std::string& b);
  // Whether appVersion lies within the inclusive limits; empty limits never
  // refuse, a limit that cannot be compared (a part that is not a plain int32
  // number, in it or in appVersion) always does.
  static bool checkAppVersion(const std::string& appVersion, const std::string& minVersion,
                              const std::string& maxVersion);

  static bool fileExistsAtPath(const std::string& path, bool* isDirectory);
  static int64_t fileModifiyDateAtPath(const std::string& path);
  static bool isDirectory(const std::string& path);
  static bool isFileExist(const std::string& path);

  static bool isPureNumWithString(const std::string& text);
  static std::string join(const std::vector<std::string>& list, const std::string& separator);
  static std::vector<std::string> split(const std::string& text, char c);
  static bool stringToBool(const std::string& text);
  // Throws std::invalid_argument or std::out_of_range like std::stoi.
  static int32_t stringToInt(const std::string& text);
  static std::string toLowerCase(const std::string& text);
  static std::string pathExtension(const std::string& text);
  // The extension of a download address, judged on its path alone: a query
  // or fragment (a signed address's token) says nothing about the file.
  static std::string urlPathExtension(const std::string& url);
  static std::string replacePartOfString(const std::string& text, const std::string& part,
                                         const std::string& replacement);
  // Runs the block at once on the calling thread: there is no main loop here.
  static void corvaxRunBlockOnMainThread(const std::function<void()>& block);

  // A resource ID becomes a path component; refuse anything that could leave
  // the hub directory (empty, separators, "..", control characters).
  static bool isValidResId(const std::string& resId);
  // The UTF-8 path text as the file system expects it.
  static std::filesystem::path toFsPath(const std::string& path);
};

#endif  // CORVAX_CORE_UTIL_CORVAX_UTIL_H_
