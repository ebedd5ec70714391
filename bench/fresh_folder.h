// A benchmark's working folder: new below the temporary folder, named after the
// benchmark and the process, and removed once the measure has run, whatever it
// did. Linux benchmarks only.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace quorbin::bench {

// Runs `measure` in the folder; returns its exit code, 1 when it failed.
inline int MeasureInFreshFolder(const std::string& name,
                                const std::function<int(const std::filesystem::path&)>& measure) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("quorbin-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  int result = 1;
  try {
    result = measure(dir);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.what());
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return result;
}

}  // namespace quorbin::bench
