// A file replaced while its writer is killed at any moment is the old file or
// the new one, whole: what the search's saved memory relies on.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "platform/file_ops.h"
#include "testing/temp_dir.h"

namespace quorbin::platform {
namespace {

// QUORBIN_REPLACE_KILLS sets how many kills (scripts/reliability makes many more).
int Kills() {
  const char* value = std::getenv("QUORBIN_REPLACE_KILLS");
  return value && std::atoi(value) > 0 ? std::atoi(value) : 25;
}

TEST(ReplaceFileTest, AKilledWriterLeavesTheOldFileOrTheNewOneWhole) {
  testing::TempDir dir;
  const auto target = dir / "memory.bin";
  // Two versions of different sizes, each byte naming its version.
  const std::string versions[] = {std::string(3 << 20, 'a'), std::string(2 << 20, 'b')};
  ASSERT_TRUE(ReplaceFileWith(target, versions[0]));
  std::mt19937 random(31);
  const int kills = Kills();
  for (int kill = 0; kill < kills; ++kill) {
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (int i = 1;; ++i) ReplaceFileWith(target, versions[i % 2]);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    const std::string left = testing::ReadBytes(target);
    EXPECT_TRUE(left == versions[0] || left == versions[1])
        << "kill " << kill << ": " << left.size() << " bytes";
  }
}

TEST(ReplaceFileTest, AFileThatCannotBeWrittenLeavesTheOldOneAndNoStagedFile) {
  testing::TempDir dir;
  const auto target = dir / "memory.bin";
  ASSERT_TRUE(ReplaceFileWith(target, "old"));
  std::filesystem::create_directory(dir / "memory.bin.new");  // the staged name is taken
  EXPECT_FALSE(ReplaceFileWith(target, "new"));
  EXPECT_EQ(testing::ReadBytes(target), "old");
  std::filesystem::remove(dir / "memory.bin.new");
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(ReplaceFileWith(dir / "folder", "new")) << "a folder is not replaced";
  EXPECT_FALSE(std::filesystem::exists(dir / "folder.new"));
  EXPECT_TRUE(ReplaceFileWith(target, "new"));
  EXPECT_EQ(testing::ReadBytes(target), "new");
}

}  // namespace
}  // namespace quorbin::platform
