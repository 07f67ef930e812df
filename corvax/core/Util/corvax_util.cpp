/*
 * Helpers the hub uses to verify downloads and choose resources. md5File and md5String feed bytes
 * into CorvaxMd5. checkMD5ForFile and checkInnerMD5ForFolder compare those digests with expected
 * ones, after innerFilePath keeps each inner name below its folder. checkAppVersion compares
 * dotted numeric versions part by part. The remaining members are file queries through
 * std::filesystem and small text helpers, and none of them keeps state between calls.
 */
#include "corvax/core/Util/corvax_util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/Util/corvax_md5.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/log/corvax_log.h"
#include "platform/file_times.h"
#include "platform/path_util.h"
#include "platform/transfer_runtime.h"

namespace {

// Only digits get through to stringToInt, but std::stoi still throws for a value past int's range,
// such as "99999999999", and that part is refused here instead of throwing.
bool parseVersionPart(const std::string& part, int32_t* out) {
  if (part.empty() || !CorvaxUtil::isPureNumWithString(part)) return false;
  try {
    *out = CorvaxUtil::stringToInt(part);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Every dot-separated part a plain int32 number, none empty.
bool isReadableVersion(const std::string& version) {
  // Walks the parts between dots. "1.2.3" passes; "1..2", "1." and ".1" each hold an empty part
  // and fail.
  size_t start = 0;
  for (;;) {
    const size_t dot = version.find('.', start);
    int32_t value = 0;
    // With dot at npos, substr takes the rest of the text as the last part.
    if (!parseVersionPart(version.substr(start, dot == std::string::npos ? dot : dot - start),
                          &value)) {
      return false;
    }
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::filesystem::path CorvaxUtil::toFsPath(const std::string& path) {
  return std::filesystem::u8path(path);
}

std::string CorvaxUtil::md5File(const std::string& path) {
  // Only a regular file is read, never through a link at the path, and no
  // further than its size when opened: a device or a FIFO named here would
  // otherwise keep the reading thread for ever.
  CorvaxMd5 md5;
  const bool read = platform::readRegularFile(path, [&md5](const char* data, size_t size) {
    // Once exit has begun the digest can no longer be made: stop reading.
    if (platform::CryptoUse::exiting()) return false;
    md5.update(data, size);
    return true;
  });
  // A read that failed half-way must not pass for the digest of the file.
  if (!read) return std::string();
  // finish gives an empty string when any update failed, so a digest cut short by exit is never
  // returned.
  return md5.finish();
}

std::string CorvaxUtil::md5String(const std::string& text) {
  CorvaxMd5 md5;
  md5.update(text.data(), text.size());
  return md5.finish();
}

bool CorvaxUtil::checkMD5ForFile(const std::string& path, const std::string& md5,
                                 std::string* actualOut) {
  if (actualOut != nullptr) actualOut->clear();
  if (path.empty() || md5.empty()) return false;
  // A match anywhere in the path passes the file unread, not only a match on the last component.
  if (path.find("__MACOSX") != std::string::npos) return true;
  if (path.find(".DS_Store") != std::string::npos) return true;
  // Missing, a link or not a regular file: fails quietly, as nothing was read.
  const std::string actual = md5File(path);
  // actualOut stays cleared here, so callers can tell a failed read from a wrong digest.
  if (actual.empty()) return false;
  if (actualOut != nullptr) *actualOut = actual;
  if (actual == md5) return true;
  CORVAX_LOG_ERROR("File md5 verification failed:" + path + "expected md5:" + md5 +
                   "file md5:" + actual);
  return false;
}

bool CorvaxUtil::checkInnerMD5ForFolder(const std::string& dir,
                                        const std::map<std::string, std::string>& md5s) {
  // std::map iterates in name order, so files are checked sorted by name, and an empty map passes.
  for (const auto& entry : md5s) {
    std::string file;
    if (!innerFilePath(dir, entry.first, &file) || !checkMD5ForFile(file, entry.second)) {
      return false;
    }
  }
  return true;
}

bool CorvaxUtil::innerFilePath(const std::string& dir, const std::string& name, std::string* path) {
  if (dir.empty() || name.empty() || !CorvaxFileImpl::isSafeEntryName(name)) {
    CORVAX_LOG_ERROR("Refused inner file name outside its folder:" + name);
    return false;
  }
  std::string joined = dir;
  size_t start = 0;
  // Splits on both slash kinds and skips empty and "." parts. With dir "/d" and name "a//./b" the
  // result is "/d/a/b", and only "/d/a" is checked as a real folder.
  while (start < name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!joined.empty() && joined.back() != kCorvaxPathSeparator) {
      joined.append(1, kCorvaxPathSeparator);
    }
    joined += part;
    // The last part is the file itself, so it is not required to be a folder; md5File refuses a
    // link there.
    if (end == name.size()) break;
    // The way down must stay in real folders: a link would lead elsewhere.
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(toFsPath(joined), ec))) {
      CORVAX_LOG_ERROR("Refused inner file name through a link or a missing folder:" + name);
      return false;
    }
  }
  *path = joined;
  return true;
}

bool CorvaxUtil::checkAppVersion(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  // split drops a trailing empty piece, so "1.2." reads as "1.2", while "1..2" keeps an empty part
  // that parseVersionPart refuses.
  std::vector<std::string> left = split(a, '.');
  std::vector<std::string> right = split(b, '.');
  while (left.size() < right.size()) left.emplace_back("0");
  while (right.size() < left.size()) right.emplace_back("0");
  // The shorter list is padded with "0", so "1.2" and "1.2.0" are equal. The first unequal part
  // decides: "1.10" against "1.9" compares 10 with 9 and returns true.
  for (size_t i = 0; i < left.size(); ++i) {
    int32_t x = 0;
    int32_t y = 0;
    if (!parseVersionPart(left[i], &x) || !parseVersionPart(right[i], &y)) {
      CORVAX_LOG_WARN("含有非数字，则无法比较，忽略");
      return false;
    }
    if (x == y) continue;
    CORVAX_LOG_WARN("appVerNum:" + std::to_string(x));
    CORVAX_LOG_WARN("maxVerNum:" + std::to_string(y));
    return x > y;
  }
  // Equal versions are not strictly newer, so they give false.
  return false;
}

bool CorvaxUtil::checkAppVersion(const std::string& appVersion, const std::string& minVersion,
                                 const std::string& maxVersion) {
  // A limit that cannot be compared refuses: passing over it would serve the
  // resource to every version.
  for (const std::string* limit : {&minVersion, &maxVersion}) {
    if (limit->empty()) continue;
    if (!isReadableVersion(*limit) || !isReadableVersion(appVersion)) {
      CORVAX_LOG_WARN("版本限制无法比较，不通过: limit=" + *limit + ", app=" + appVersion);
      return false;
    }
  }
  // min refuses only when it is strictly newer than appVersion, and max only when appVersion is
  // strictly newer, so both limits are inclusive. An empty limit makes the two-argument check
  // return false and so never refuses.
  if (checkAppVersion(minVersion, appVersion)) {
    CORVAX_LOG_WARN("检查最低版本限制：不通过");
    return false;
  }
  return !checkAppVersion(appVersion, maxVersion);
}

bool CorvaxUtil::fileExistsAtPath(const std::string& path, bool* isDirectory) {
  std::error_code ec;
  // status follows links, unlike the symlink_status checks elsewhere, and an error such as a
  // missing path gives false.
  const auto status = std::filesystem::status(toFsPath(path), ec);
  if (ec || !std::filesystem::exists(status)) return false;
  if (isDirectory != nullptr) *isDirectory = std::filesystem::is_directory(status);
  return true;
}

int64_t CorvaxUtil::fileModifiyDateAtPath(const std::string& path) {
  int64_t seconds = 0;
  // 0 stands both for a time that could not be read and for the epoch itself.
  return platform::fileModifyTimeSeconds(path, &seconds) ? seconds : 0;
}

bool CorvaxUtil::isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(toFsPath(path), ec);
}

bool CorvaxUtil::isFileExist(const std::string& path) {
  // Any non-directory the process can open for reading counts, including a link to a file.
  if (isDirectory(path)) return false;
  std::ifstream in(toFsPath(path), std::ios::binary);
  return in.is_open();
}

bool CorvaxUtil::isPureNumWithString(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// The separator follows every item, including the last: {"a","b"} with "," gives "a,b,".
std::string CorvaxUtil::join(const std::vector<std::string>& list, const std::string& separator) {
  std::string out;
  for (const auto& item : list) {
    out += item;
    out += separator;
  }
  return out;
}

std::vector<std::string> CorvaxUtil::split(const std::string& text, char c) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  std::string piece;
  while (std::getline(in, piece, c)) pieces.push_back(piece);
  return pieces;
}

bool CorvaxUtil::stringToBool(const std::string& text) {
  std::istringstream in(text);
  bool value = false;
  in >> std::boolalpha >> value;
  return !in.fail() && value;
}

int32_t CorvaxUtil::stringToInt(const std::string& text) {
  // Empty text gives 0 instead of throwing. Otherwise std::stoi reads a leading number and ignores
  // what follows, so "12ab" gives 12.
  if (text.empty()) return 0;
  return std::stoi(text);
}

std::string CorvaxUtil::toLowerCase(const std::string& text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string CorvaxUtil::pathExtension(const std::string& text) {
  // Everything after the last dot is taken, so "a.tar.gz" gives "gz"; text without a dot gives an
  // empty string.
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

std::string CorvaxUtil::urlPathExtension(const std::string& url) {
  // "x/a.zip?sig=b.c" is cut to "x/a.zip" before the extension is taken, giving "zip".
  return pathExtension(url.substr(0, url.find_first_of("?#")));
}

std::string CorvaxUtil::replacePartOfString(const std::string& text, const std::string& part,
                                            const std::string& replacement) {
  // An empty replacement returns the text unchanged, so this never deletes parts.
  if (text.empty() || part.empty() || replacement.empty()) return text;
  std::string out;
  size_t from = 0;
  // Matches are found left to right without overlap: "aaa" with part "aa" and replacement "X"
  // gives "Xa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + part.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

void CorvaxUtil::corvaxRunBlockOnMainThread(const std::function<void()>& block) {
  if (block) block();
}

bool CorvaxUtil::isValidResId(const std::string& resId) {
  // ".." anywhere is refused, so "a..b" fails too, as do "." alone, either slash, control
  // characters and DEL.
  if (resId.empty() || resId == "." || resId.find("..") != std::string::npos) return false;
  return std::none_of(resId.begin(), resId.end(), [](unsigned char c) {
    return c == '/' || c == '\\' || c < 0x20 || c == 0x7f;
  });
}
