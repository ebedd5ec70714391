// Shared libraries loaded at run time, and the names under which this system
// finds the two database clients. A loaded library stays loaded for the life of
// the process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorbin::platform {

// The width of this process's pointers, and so of every library it can load.
inline constexpr int kProcessBits = static_cast<int>(sizeof(void*) * 8);

class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of an exported symbol, or nullptr.
  virtual void* Symbol(const char* name) const = 0;
  // The full path of the file the system loaded; empty when it cannot tell.
  virtual std::filesystem::path Path() const = 0;
};

// Takes the current folder out of the places the system searches for the
// libraries a load needs, for the whole process. The process entry calls it
// first, before anything loads a library beyond the system's own; the loads
// below do not depend on it. Linux: nothing to do (the dynamic loader never
// looks in the current folder unless LD_LIBRARY_PATH names it).
void KeepCurrentFolderOutOfLibrarySearch();

// Loads the first of `names` from the system's own libraries (LoadLibraryNamed),
// naming it in `loaded` when given; nullptr when none does, with the system's
// reason in `error`.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::vector<std::string>& names,
                                                 std::string& error, std::string* loaded = nullptr);

// One library, loaded or not: the system's reason when not, in its words with no
// placeholder left, and whether the reason is that the file (or one it needs)
// was not found.
struct LibraryLoad {
  std::unique_ptr<SharedLibrary> library;
  std::string failure;  // the system's reason, in its words, not starting with the name
  bool not_found = false;
};

// By name, from the system's own libraries only. Windows: the system folder as
// this process sees it (a 32-bit process on 64-bit Windows: SysWOW64), by full
// path. Linux: the dynamic loader's search (LD_LIBRARY_PATH, its cache, the
// system's library folders).
LibraryLoad LoadLibraryNamed(const std::string& name);
// By full path; the libraries it needs come from its own folder, then from the
// system's, never from the current folder. Windows: LoadLibraryEx with
// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS; where the
// system lacks these flags, LOAD_WITH_ALTERED_SEARCH_PATH with the current
// folder taken out (see KeepCurrentFolderOutOfLibrarySearch).
LibraryLoad LoadLibraryAt(const std::filesystem::path& path);

// Adds the folder of a library the agent chose (a database client's) to where
// later loads by bare name look, after the agent's folder and the system's, so
// that what the library loads by name while it runs (a plugin, a runtime of its
// own) is found beside it, as the classic search found it when the folder was on
// PATH. Windows: AddDllDirectory, where the system has it (elsewhere the classic
// search, PATH included, is still in force). Linux: nothing.
void AddLibraryFolder(const std::filesystem::path& folder);

// Where this system keeps libraries a program may load, for a search that tries
// full paths in the agent's own order.
struct LibraryPlaces {
  // Linux: each name is first loaded as the dynamic loader finds it
  // (LoadLibraryNamed), since the system's libraries have no one folder.
  bool by_name = false;
  // Windows: beside the agent, the system folder as this process sees it, the
  // 16-bit system folder and the Windows folder, in that order.
  std::vector<std::filesystem::path> system_folders;
  // Windows: the PATH variable as the process has it (UTF-8), its folders
  // separated by ";". Empty on Linux, where PATH is not a library search path.
  std::string search_path;
};
LibraryPlaces SystemLibraryPlaces();

// The ODBC driver manager.
std::vector<std::string> OdbcDriverManagerNames();
// The Firebird client library, in order of preference.
std::vector<std::string> FirebirdClientNames();

}  // namespace quorbin::platform
