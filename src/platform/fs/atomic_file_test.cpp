#include "platform/fs/atomic_file.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qd::fs {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qd-atomic-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::filesystem::path dir_;
};

TEST_F(AtomicFileTest, ReplacesContentWithOwnerOnlyMode) {
  auto target = dir_ / "f.txt";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new content"));
  EXPECT_EQ(read_all(target), "new content");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, FailedRenameKeepsOldFileAndLeavesNoTemporary) {
  auto target = dir_ / "f.txt";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  testing::fail_next_rename();
  auto r = write_file_atomic(target, "new");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot replace the file"), std::string::npos);
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, MissingFolderIsAnError) {
  auto r = write_file_atomic(dir_ / "no" / "such" / "f.txt", "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot create a temporary file"), std::string::npos);
}

TEST_F(AtomicFileTest, StaleTemporariesOfTheTargetAreRemovedAndNothingElse) {
  auto target = dir_ / "connections.bin";
  ASSERT_TRUE(write_file_atomic(target, "kept"));
  const char* stale[] = {".connections.bin.tmp-a1B2c3", ".connections.bin.tmp-XXXXXX",
                         ".connections.bin.tmp-000000"};
  const char* others[] = {
      "connections.bin.tmp-a1B2c3",      // not hidden: not ours
      ".connections.bin.tmp-a1B2c",      // too short
      ".connections.bin.tmp-a1B2c3d",    // too long
      ".connections.bin.tmp-a1B2c.",     // not a letter or digit
      ".other.bin.tmp-a1B2c3",           // another file's
      ".connections.bin.corrupt-a1B2c",  // the kept-aside form
      "connections.bin.corrupt-20260101T000000Z",
  };
  for (const char* name : stale) std::ofstream(dir_ / name) << "partial";
  for (const char* name : others) std::ofstream(dir_ / name) << "other";
  std::filesystem::create_directory(dir_ / ".connections.bin.tmp-d1r000");  // a folder is never removed
  std::filesystem::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / ".connections.bin.tmp-a1B2c3") << "elsewhere";
  std::filesystem::create_symlink(dir_ / "sub" / ".connections.bin.tmp-a1B2c3",
                                  dir_ / ".connections.bin.tmp-l1nk00");

  EXPECT_EQ(remove_stale_temporaries(target), std::size(stale));
  for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
  for (const char* name : others) EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / ".connections.bin.tmp-d1r000"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / ".connections.bin.tmp-l1nk00"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "sub" / ".connections.bin.tmp-a1B2c3"));
  EXPECT_EQ(read_all(target), "kept");
  EXPECT_EQ(remove_stale_temporaries(target), 0u);
  EXPECT_EQ(remove_stale_temporaries(dir_ / "no-such-folder" / "connections.bin"), 0u);
}

}  // namespace
}  // namespace qd::fs
