/*
 * Checks CorvaxUnpackMarker, which records that a folder was fully unpacked from an archive with a
 * given digest. The marker lives beside the folder at pathFor(folder). It counts only while the
 * folder is a real directory and the marker matches the exact digest asked about. A marker left
 * inside the folder by an earlier release is honoured and moved out when its digest matches.
 */
#include "corvax/core/Util/corvax_unpack_marker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/corvax/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(CorvaxUnpackMarker, OnlyTheDigestOfTheArchiveBesideARealFolderCounts) {
  TestDir dir("unpack_marker");
  const std::string folder = dir.file("pack_1");
  EXPECT_FALSE(CorvaxUnpackMarker::isFinished(folder, "d1")) << "nothing there";
  ASSERT_TRUE(CorvaxUnpackMarker::write(folder, "d1"));
  EXPECT_EQ(CorvaxUnpackMarker::pathFor(folder), folder + ".corvax_unpacked");
  EXPECT_TRUE(fs::is_directory(folder)) << "an archive without entries still leaves its folder";
  EXPECT_TRUE(fs::is_empty(folder)) << "the marker is not inside";
  EXPECT_TRUE(CorvaxUnpackMarker::isFinished(folder, "d1"));
  // Only the exact digest counts: a different digest or an empty one is refused.
  EXPECT_FALSE(CorvaxUnpackMarker::isFinished(folder, "d2")) << "another archive";
  EXPECT_FALSE(CorvaxUnpackMarker::isFinished(folder, ""));

  // A marker whose folder went does not vouch for a folder made later.
  fs::remove_all(folder);
  EXPECT_FALSE(CorvaxUnpackMarker::isFinished(folder, "d1"));
  fs::create_directories(folder);
  // After the folder is remade, removing the marker leaves nothing that vouches for it.
  CorvaxUnpackMarker::remove(folder);
  EXPECT_FALSE(fs::exists(CorvaxUnpackMarker::pathFor(folder)));
  EXPECT_FALSE(CorvaxUnpackMarker::isFinished(folder, "d1"));

  // A link in the marker's place is no marker.
  TestDir::write(dir.file("elsewhere"), "d1");
  // A symlink at the marker path is refused, even one pointing to a file that holds "d1".
  fs::create_symlink(dir.file("elsewhere"), CorvaxUnpackMarker::pathFor(folder));
  EXPECT_FALSE(CorvaxUnpackMarker::isFinished(folder, "d1"));
}

TEST(CorvaxUnpackMarker, AMarkerInsideTheFolderFromAnEarlierReleaseCountsAndMovesOut) {
  TestDir dir("unpack_marker_old");
  const std::string folder = dir.file("pack_1");
  const std::string inside = folder + "/.corvax_unpacked";
  TestDir::write(folder + "/a.txt", "alpha");
  TestDir::write(inside, "d1");
  // A mismatched digest leaves the inner file in place, since it may be the archive's own entry.
  // Only the matching digest moves it out to pathFor(folder).
  EXPECT_FALSE(CorvaxUnpackMarker::isFinished(folder, "d2"));
  EXPECT_TRUE(fs::exists(inside)) << "an entry of that name with other content is the archive's";
  EXPECT_TRUE(CorvaxUnpackMarker::isFinished(folder, "d1"));
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_EQ(TestDir::read(CorvaxUnpackMarker::pathFor(folder)), "d1");
  EXPECT_TRUE(CorvaxUnpackMarker::isFinished(folder, "d1"));

  const std::string other = dir.file("other_1");
  TestDir::write(other + "/.corvax_unpacked", "d3");
  // moveOutOfFolder follows the same rule: "d4" does not match the stored "d3", so the file stays
  // until the matching call.
  CorvaxUnpackMarker::moveOutOfFolder(other, "d4");
  EXPECT_TRUE(fs::exists(other + "/.corvax_unpacked"));
  CorvaxUnpackMarker::moveOutOfFolder(other, "d3");
  EXPECT_FALSE(fs::exists(other + "/.corvax_unpacked"));
  EXPECT_TRUE(CorvaxUnpackMarker::isFinished(other, "d3"));
}

}  // namespace
