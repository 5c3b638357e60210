// The app's small state files in whatever shape the disk holds them: read without blocking and
// without growing, written so that a failure leaves the earlier file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "app/state_file.hpp"
#include "support/disk_limits.hpp"
#include "support/state_shapes.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using Status = StateFileText::Status;

struct ReadCase {
  std::string label;
  Shape shape;
  Status status;
  std::string text;
  std::string reason;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }
};

class StateFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(StateFileRead, AnswersAtOnceAndOnlyForASmallRegularFile) {
  TempDir dir;
  const auto file = dir.path() / "state.json";
  const auto& c = GetParam();
  make_shape(file, c.shape, "[]");
  auto read = within(
      std::chrono::seconds(3), [&] { return read_state_file(file, 1024); }, file);
  ASSERT_TRUE(read.has_value()) << "the read blocked";
  EXPECT_EQ(read->status, c.status);
  EXPECT_EQ(read->text, c.text);
  EXPECT_EQ(read->reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateFileRead,
    testing::Values(ReadCase{"regular file", Shape::Regular, Status::Read, "[]", ""},
                    ReadCase{"no file", Shape::Missing, Status::Missing, "", ""},
                    ReadCase{"link to a regular file", Shape::LinkToRegular, Status::Read, "[]", ""},
                    ReadCase{"fifo", Shape::Fifo, Status::Refused, "", "not a regular file"},
                    ReadCase{"link to dev zero", Shape::LinkToZero, Status::Refused, "", "not a regular file"},
                    ReadCase{"folder", Shape::Folder, Status::Refused, "", "not a regular file"},
                    ReadCase{"larger than the limit", Shape::Oversized, Status::Refused, "", "larger than 1024 bytes"}),
    NV_CASE_NAMES(label));

TEST(StateFileWrite, ReplacesWholeAndAFullDiskLeavesTheEarlierFile) {
  TempDir dir;
  const auto file = dir.path() / "sub" / "state.json";
  ASSERT_TRUE(write_state_file(file, "first").ok()) << "the folder is made";
  // Whatever holds the temporary name (a FIFO that a plain open would wait on) is no obstacle.
  ASSERT_EQ(mkfifo((file.string() + ".tmp").c_str(), 0600), 0);
  auto second = within(
      std::chrono::seconds(3), [&] { return write_state_file(file, "second"); }, file.string() + ".tmp");
  ASSERT_TRUE(second.has_value()) << "the write blocked";
  ASSERT_TRUE(second->ok()) << second->error();
  EXPECT_EQ(file_text(file), "second");

  Result<void> full;
  {
    FileSizeLimit room(4);
    full = write_state_file(file, "a longer third");
  }
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "cannot write " + file.string() + ": File too large (os error 27)");
  EXPECT_EQ(file_text(file), "second");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

}  // namespace
}  // namespace nv::test
