#ifndef CORVAX_CORE_UTIL_CORVAX_UNPACK_MARKER_H_
#define CORVAX_CORE_UTIL_CORVAX_UNPACK_MARKER_H_

#include <string>

// Tells that an unpack folder was finished: a file beside the folder,
// "<folder>.corvax_unpacked", holding the digest of the archive it was
// unpacked from, so that neither a partial unpack nor an unpack of another
// archive passes for this one. It lies beside the folder, not in it: the
// folder holds exactly the archive's entries.
class CorvaxUnpackMarker {
 public:
  static constexpr const char* kSuffix = ".corvax_unpacked";

  static std::string pathFor(const std::string& dir);
  // Whether dir is a folder finished by an unpack of the archive with this
  // digest. A marker that earlier releases left inside the folder counts
  // too, and is moved beside it on the way.
  static bool isFinished(const std::string& dir, const std::string& digest);
  // Moves a marker of this digest left inside dir by an earlier release
  // beside it; nothing when there is none.
  static void moveOutOfFolder(const std::string& dir, const std::string& digest);
  // Written last, once everything is unpacked; creates dir when an archive
  // without entries left none.
  static bool write(const std::string& dir, const std::string& digest);
  // Goes before an unpack starts and with the folder.
  static void remove(const std::string& dir);
};

#endif  // CORVAX_CORE_UTIL_CORVAX_UNPACK_MARKER_H_
