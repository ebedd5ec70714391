// Loading the database clients: the driver manager of the system loads with every
// function the ODBC client resolves and names the file it came from; a library
// that is not there fails with the system's reason for each name tried, and a
// file that is not a library fails in the system's words with no placeholder
// left in them. A name is never looked for in the current folder, and the
// system's places for a search by full path start beside the agent.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include "platform/executable.h"
#include "testing/temp_dir.h"

namespace quorbin::platform {
namespace {

TEST(SharedLibraryTest, TheOdbcDriverManagerLoadsWithItsFunctions) {
  std::string error;
  const auto library = LoadSharedLibrary(OdbcDriverManagerNames(), error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_TRUE(error.empty());
  for (const char* name : {"SQLAllocHandle", "SQLDrivers", "SQLDriverConnect", "SQLExecDirect",
                           "SQLFetch", "SQLGetData", "SQLEndTran", "SQLGetDiagRec"}) {
    EXPECT_NE(library->Symbol(name), nullptr) << name;
  }
  EXPECT_EQ(library->Symbol("NoSuchFunctionAnywhere"), nullptr);
}

TEST(SharedLibraryTest, EveryNameIsTriedAndEachFailureIsNamed) {
  std::string error;
  const auto library =
      LoadSharedLibrary({"quorbin-absent-one.dll", "quorbin-absent-two.dll"}, error);
  EXPECT_EQ(library, nullptr);
  const auto first = error.find("quorbin-absent-one.dll");
  const auto second = error.find("quorbin-absent-two.dll");
  ASSERT_NE(first, std::string::npos) << error;
  ASSERT_NE(second, std::string::npos) << error;
  EXPECT_LT(first, second);
  EXPECT_NE(error.find("; "), std::string::npos) << error;
}

TEST(SharedLibraryTest, ALoadedLibraryNamesItsFullPath) {
  const LibraryLoad load = LoadLibraryNamed(OdbcDriverManagerNames().front());
  ASSERT_NE(load.library, nullptr) << load.failure;
  const std::filesystem::path path = load.library->Path();
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST(SharedLibraryTest, AMissingNameIsNotFound) {
  const LibraryLoad load = LoadLibraryNamed("quorbin-absent-three.dll");
  EXPECT_EQ(load.library, nullptr);
  EXPECT_TRUE(load.not_found) << load.failure;
  EXPECT_FALSE(load.failure.empty());
  EXPECT_EQ(load.failure.find('%'), std::string::npos) << load.failure;
}

TEST(SharedLibraryTest, AFileThatIsNoLibraryFailsInWordsWithoutPlaceholders) {
  testing::TempDir folder;
  testing::WriteBytes(folder / "fbclient.dll", "not a library at all\n");
  const LibraryLoad load = LoadLibraryAt(folder / "fbclient.dll");
  EXPECT_EQ(load.library, nullptr);
  EXPECT_FALSE(load.not_found) << load.failure;
  EXPECT_FALSE(load.failure.empty());
  EXPECT_EQ(load.failure.find('%'), std::string::npos) << load.failure;
}

// A library by name comes from the system's libraries only: the same file in
// the current folder is not found there.
TEST(SharedLibraryTest, ANameIsNeverLookedForInTheCurrentFolder) {
  const LibraryLoad system = LoadLibraryNamed(OdbcDriverManagerNames().front());
  ASSERT_NE(system.library, nullptr) << system.failure;
  testing::TempDir folder;
  std::filesystem::copy_file(system.library->Path(), folder / "quorbin-in-current-folder.dll");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const LibraryLoad load = LoadLibraryNamed("quorbin-in-current-folder.dll");
  std::filesystem::current_path(previous);
  EXPECT_EQ(load.library, nullptr);
  EXPECT_TRUE(load.not_found) << load.failure;
}

TEST(SharedLibraryTest, TheSystemsPlacesStartBesideTheAgentOnWindowsAndByNameOnLinux) {
  const LibraryPlaces places = SystemLibraryPlaces();
#ifdef _WIN32
  EXPECT_FALSE(places.by_name);
  ASSERT_EQ(places.system_folders.size(), 4u);
  EXPECT_EQ(places.system_folders[0], ExecutablePath().parent_path());
  const LibraryLoad load = LoadLibraryNamed(OdbcDriverManagerNames().front());
  ASSERT_NE(load.library, nullptr) << load.failure;
  EXPECT_TRUE(
      std::filesystem::equivalent(load.library->Path().parent_path(), places.system_folders[1]))
      << "the driver manager comes from the system folder: " << load.library->Path();
  EXPECT_EQ(places.system_folders[2], places.system_folders[3] / "System");
  EXPECT_NE(places.search_path, "") << "Wine's PATH names its system folders";
#else
  EXPECT_TRUE(places.by_name);
  EXPECT_TRUE(places.system_folders.empty());
  EXPECT_EQ(places.search_path, "") << "PATH is no library path on Linux";
#endif
}

}  // namespace
}  // namespace quorbin::platform
