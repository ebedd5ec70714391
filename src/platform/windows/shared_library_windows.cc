#include <windows.h>

#include "platform/executable.h"
#include "platform/shared_library.h"
#include "platform/windows/module_file_windows.h"
#include "platform/windows/system_error_windows.h"
#include "platform/windows/wide_text_windows.h"

namespace quorbin::platform {
namespace {

class WindowsLibrary : public SharedLibrary {
 public:
  explicit WindowsLibrary(HMODULE module) : module_(module) {}
  // The module is never freed: symbols taken from it may be held anywhere.
  void* Symbol(const char* name) const override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }
  std::filesystem::path Path() const override { return ModuleFilePath(module_); }

 private:
  HMODULE module_;
};

// SetDefaultDllDirectories, where the system has it: Windows 8 and later, and
// Windows 7 with its 2011 loader update (KB2533623), which also brought the
// LOAD_LIBRARY_SEARCH_* flags. Taken from kernel32 at run time, since an import
// of it would keep the agent from starting on a Windows 7 without the update.
using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
SetDefaultDirectories DefaultDirectoriesCall() {
  static const auto call = reinterpret_cast<SetDefaultDirectories>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  return call;
}

bool HasSearchFlags() {
  return DefaultDirectoriesCall() != nullptr;
}

// AddDllDirectory, which came with SetDefaultDllDirectories.
using AddDirectory = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);
AddDirectory AddDirectoryCall() {
  static const auto call = reinterpret_cast<AddDirectory>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory")));
  return call;
}

// A folder the system names through a call that fills a buffer.
template <typename Call>
std::filesystem::path SystemFolder(Call call) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(length);
  }
}

std::filesystem::path SystemDirectory() {
  return SystemFolder([](wchar_t* buffer, UINT size) { return GetSystemDirectoryW(buffer, size); });
}

std::filesystem::path WindowsDirectory() {
  return SystemFolder(
      [](wchar_t* buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); });
}

// Loads with `load`, with no dialog box for a library that is missing or
// broken (the error mode of this thread only, put back after the load);
// `subject` fills the system message's inserts.
template <typename Load>
LibraryLoad LoadQuietly(Load load, const std::string& subject) {
  DWORD previous_mode = 0;
  const bool quiet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  const HMODULE module = load();
  const DWORD reason = GetLastError();
  if (quiet) SetThreadErrorMode(previous_mode, nullptr);
  LibraryLoad result;
  if (module) {
    result.library = std::make_unique<WindowsLibrary>(module);
    return result;
  }
  result.failure = SystemErrorText(reason, subject);
  result.not_found = reason == ERROR_MOD_NOT_FOUND || reason == ERROR_FILE_NOT_FOUND ||
                     reason == ERROR_PATH_NOT_FOUND;
  return result;
}

}  // namespace

void KeepCurrentFolderOutOfLibrarySearch() {
  // An empty DLL directory takes the current folder out of the classic search
  // order: that order is the only one on a system without
  // SetDefaultDllDirectories, and a load that asks for the altered search path
  // (a driver manager loading a driver, a client loading a plugin) may still
  // follow it elsewhere. Wine accepts this call and ignores it, so it is not
  // proven there.
  SetDllDirectoryW(L"");
  // Where the system has it, the default search becomes the agent's folder, the
  // system folder and the folders added by AddDllDirectory: neither the
  // current folder nor PATH.
  if (const SetDefaultDirectories call = DefaultDirectoriesCall()) {
    call(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
}

void AddLibraryFolder(const std::filesystem::path& folder) {
  // The folder stays in the search for the life of the process, as the library
  // stays loaded.
  if (const AddDirectory call = AddDirectoryCall(); call && !folder.empty()) {
    call(folder.c_str());
  }
}

LibraryLoad LoadLibraryNamed(const std::string& name) {
  return LoadLibraryAt(SystemDirectory() / WideFromUtf8(name));
}

LibraryLoad LoadLibraryAt(const std::filesystem::path& path) {
  const std::wstring wide = path.wstring();
  if (HasSearchFlags()) {
    return LoadQuietly(
        [&] {
          return LoadLibraryExW(
              wide.c_str(), nullptr,
              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        },
        Utf8FromWide(wide));
  }
  // Without the flags the altered search path starts in the library's folder
  // and, but for the empty DLL directory, would include the current folder:
  // set it again here, since anything in the process may have changed it.
  SetDllDirectoryW(L"");
  return LoadQuietly(
      [&] { return LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH); },
      Utf8FromWide(wide));
}

LibraryPlaces SystemLibraryPlaces() {
  LibraryPlaces places;
  const std::filesystem::path windows = WindowsDirectory();
  for (const std::filesystem::path& folder :
       {ExecutableDirectory(), SystemDirectory(), windows.empty() ? windows : windows / L"System",
        windows}) {
    if (!folder.empty()) places.system_folders.push_back(folder);
  }
  const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (length > 0) {
    std::wstring value(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(L"PATH", value.data(), length);
    value.resize(written < length ? written : 0);
    places.search_path = Utf8FromWide(value);
  }
  return places;
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::vector<std::string>& names,
                                                 std::string& error, std::string* loaded) {
  error.clear();
  for (const std::string& name : names) {
    LibraryLoad load = LoadLibraryNamed(name);
    if (load.library) {
      if (loaded) *loaded = name;
      return std::move(load.library);
    }
    if (!error.empty()) error += "; ";
    error += name + ": " + load.failure;
  }
  return nullptr;
}

std::vector<std::string> OdbcDriverManagerNames() {
  return {"odbc32.dll"};
}

std::vector<std::string> FirebirdClientNames() {
  return {"fbclient.dll", "fbembed.dll"};
}

}  // namespace quorbin::platform
