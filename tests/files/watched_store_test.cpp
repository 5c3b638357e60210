/*
 * Checks how the list of watched folders is read from and written to its JSON file under a
 * temporary home. One table feeds file texts to the loader, which must return the full list or an
 * empty one and keep a ".bak" of text it can't read. A second table puts something other than an
 * ordinary small file at the path. The remaining cases cover a missing home, the exact saved text,
 * and a save that runs out of room.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files/watched_folder.hpp"
#include "support/disk_limits.hpp"
#include "support/state_shapes.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using files::WatchedFolder;

// Reads in binary so that comparisons are byte for byte. A missing file also gives "", so callers
// check existence separately.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct LoadCase {
  const char* label;
  const char* text;  // nullptr: no file
  std::vector<WatchedFolder> expected;
  bool backup;  // the unreadable file is kept aside
};

class WatchedFolderFile : public ::testing::TestWithParam<LoadCase> {};

TEST_P(WatchedFolderFile, IsTakenWholeOrNotAtAll) {
  TempDir dir;
  auto file = *files::watched_folders_persist_path(dir.path());
  auto& c = GetParam();
  if (c.text) {
    // The stream below creates no folders, so without this the file would not be written.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.text;
  }
  EXPECT_EQ(files::load_watched_folders(file), c.expected) << c.label;
  if (c.text) {
    EXPECT_EQ(slurp(file), c.text) << "the file itself is never changed by loading: " << c.label;
  }
  // For the "empty file" case only this check proves the backup exists, since slurp gives "" for a
  // missing one too.
  EXPECT_EQ(fs::exists(file.string() + ".bak"), c.backup) << c.label;
  if (c.backup) {
    EXPECT_EQ(slurp(file.string() + ".bak"), c.text);
  }
}

// One bad record empties the whole result: "/a" is valid in "one record lacks a key", yet nothing
// is expected. An empty file counts as unreadable, while "[]" is a valid empty list and leaves no
// backup.
INSTANTIATE_TEST_SUITE_P(
    Table, WatchedFolderFile,
    ::testing::Values(
        LoadCase{"no file", nullptr, {}, false}, LoadCase{"empty list", "[]", {}, false},
        LoadCase{"trailing whitespace", "[] \n\t\r\n", {}, false},
        LoadCase{"two records",
                 R"([{"path":"/a","recursive":true},{"path":"/b","recursive":false}])",
                 {{"/a", true}, {"/b", false}},
                 false},
        LoadCase{"record as an array", R"([["/a",true]])", {{"/a", true}}, false},
        LoadCase{"unknown keys ignored", R"([{"path":"/a","recursive":false,"x":1}])", {{"/a", false}}, false},
        LoadCase{"junk after the array", R"([{"path":"/a","recursive":true}]x)", {}, true},
        LoadCase{"one record lacks a key", R"([{"path":"/a","recursive":true},{"path":"/b"}])", {}, true},
        LoadCase{"wrong type", R"([{"path":"/a","recursive":"yes"}])", {}, true},
        LoadCase{"duplicate key", R"([{"path":"/a","path":"/b","recursive":true}])", {}, true},
        LoadCase{"not an array", R"({"path":"/a","recursive":true})", {}, true}, LoadCase{"empty file", "", {}, true}),
    NV_CASE_NAMES(label));

TEST(WatchedFolderFile, NoHomeFolderMeansNoList) {
  EXPECT_FALSE(files::watched_folders_persist_path(std::nullopt).has_value());
  EXPECT_TRUE(files::load_watched_folders(std::nullopt).empty());
}

TEST(WatchedFolderFile, SavesCompactlyThroughATemporaryFile) {
  TempDir dir;
  auto file = *files::watched_folders_persist_path(dir.path());
  ASSERT_TRUE(files::save_watched_folders(file, {{"/a", true}, {"/b \"q\"", false}}).ok());
  EXPECT_EQ(slurp(file), R"([{"path":"/a","recursive":true},{"path":"/b \"q\"","recursive":false}])");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(files::load_watched_folders(file), (std::vector<WatchedFolder>{{"/a", true}, {"/b \"q\"", false}}));
}

class WatchedFolderFileShape : public ::testing::TestWithParam<Shape> {};

// A FIFO there once held start-up in open() for good; a link to /dev/zero grew the app by
// gigabytes. Either is moved aside unread, and the next save puts a real file in its place.
TEST_P(WatchedFolderFileShape, IsSetAsideUnreadAndTheNextSaveWorks) {
  TempDir dir;
  auto file = *files::watched_folders_persist_path(dir.path());
  make_shape(file, GetParam(), R"([{"path":"/a","recursive":true}])");
  // The time limit turns a load that blocks into an empty optional, so the test fails instead of
  // hanging.
  auto list = within(
      std::chrono::seconds(3), [&] { return files::load_watched_folders(file); }, file);
  ASSERT_TRUE(list.has_value()) << "loading blocked";
  EXPECT_TRUE(list->empty());
  // symlink_status looks at the link itself; plain exists would follow it to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "moved aside";
  EXPECT_TRUE(fs::exists(fs::symlink_status(file.string() + ".bak")));
  ASSERT_TRUE(files::save_watched_folders(file, {{"/b", false}}).ok());
  EXPECT_EQ(files::load_watched_folders(file), (std::vector<WatchedFolder>{{"/b", false}}));
}

INSTANTIATE_TEST_SUITE_P(Table, WatchedFolderFileShape,
                         ::testing::Values(Shape::Fifo, Shape::LinkToZero, Shape::Oversized, Shape::Folder),
                         NV_SHAPE_NAMES);

TEST(WatchedFolderFile, AFailedSaveSaysWhyAndKeepsTheEarlierList) {
  TempDir dir;
  auto file = *files::watched_folders_persist_path(dir.path());
  ASSERT_TRUE(files::save_watched_folders(file, {{"/a", true}}).ok());
  Result<void> saved;
  {
    // The two-record text takes 63 bytes, so a limit of 8 stops the write partway. The inner scope
    // lifts the limit before the checks run.
    FileSizeLimit room(8);  // a full disk
    saved = files::save_watched_folders(file, {{"/a", true}, {"/b", true}});
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(),
            "Failed to persist watched folders: cannot write " + file.string() + ": File too large (os error 27)");
  // The list saved first must still load in full, so the failed write can't have touched the real
  // file.
  EXPECT_EQ(files::load_watched_folders(file), (std::vector<WatchedFolder>{{"/a", true}}));
}

}  // namespace
}  // namespace nv::test
