// Scratch files that fail as a test tells them, over real ones: the file cannot
// be made, the nth write fails after half its bytes reached the file (a disk that
// fills in the middle), the nth read fails, once or for good. Writes and reads
// are counted over every file opened with the same faults; a test that assigns
// new faults starts the counts again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/scratch_file.h"

namespace quorbin::testing {

struct ScratchFaults {
  bool create_fails = false;
  int failing_write = 0;  // counted from 1; 0 lets every write through
  int failing_read = 0;   // likewise
  bool later_reads_fail = false;
  int writes = 0;  // made so far
  int reads = 0;
};

class FailingScratchFile : public platform::ScratchFile {
 public:
  FailingScratchFile(std::unique_ptr<platform::ScratchFile> real,
                     std::shared_ptr<ScratchFaults> faults)
      : real_(std::move(real)), faults_(std::move(faults)) {}

  void WriteAt(std::uint64_t offset, std::string_view bytes) override {
    if (++faults_->writes == faults_->failing_write) {
      real_->WriteAt(offset, bytes.substr(0, bytes.size() / 2));
      throw std::runtime_error("No space left on device");
    }
    real_->WriteAt(offset, bytes);
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    const int read = ++faults_->reads;
    if (faults_->failing_read != 0 &&
        (read == faults_->failing_read ||
         (faults_->later_reads_fail && read > faults_->failing_read))) {
      throw std::runtime_error("Input/output error");
    }
    return real_->ReadAt(offset, buffer, size);
  }

 private:
  std::unique_ptr<platform::ScratchFile> real_;
  std::shared_ptr<ScratchFaults> faults_;
};

// Opens failing scratch files in the folder asked for.
inline auto FailingScratchFiles(std::shared_ptr<ScratchFaults> faults) {
  return [faults = std::move(faults)](
             const std::filesystem::path& folder) -> std::unique_ptr<platform::ScratchFile> {
    if (faults->create_fails) throw std::runtime_error("Permission denied");
    return std::make_unique<FailingScratchFile>(platform::CreateScratchFile(folder), faults);
  };
}

}  // namespace quorbin::testing
