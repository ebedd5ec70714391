/*
 * Each call goes to a fresh RealFileIo unless Next finds a fault planned for it, in which case the
 * planned error comes back instead. Next keeps one counter per kind. Opens, reads, truncations and
 * copies pass through it here. Files that open successfully are wrapped so their writes and closes
 * pass through it too. Wrapped files hold a reference to this object, so it must outlive them.
 */
#include "testing/fault_injection_file_io.h"

#include <memory>

namespace quorbin::testing {

std::error_code Errno(int number) {
  return std::error_code(number, std::generic_category());
}

class FaultInjectionFileIo::File : public FileIo::File {
 public:
  File(FaultInjectionFileIo& io, std::unique_ptr<FileIo::File> real)
      : io_(io), real_(std::move(real)) {}

  std::error_code Write(std::string_view bytes) override {
    // A planned fault keeps the bytes from the file, except a short write, which first writes the
    // planned prefix and ignores that write's own result: ShortWrite(2, 3, e) on "abcdef" leaves
    // "abc" and returns e.
    if (const Fault* fault = io_.Next(Call::kWrite)) {
      if (fault->short_bytes) real_->Write(bytes.substr(0, *fault->short_bytes));
      return fault->error;
    }
    return real_->Write(bytes);
  }

  std::error_code Close() override {
    const Fault* fault = io_.Next(Call::kClose);
    // The file is closed all the same: a failed close still releases it.
    const std::error_code error = real_->Close();
    // A planned fault replaces the real close's result, even when the real close failed too.
    return fault ? fault->error : error;
  }

 private:
  FaultInjectionFileIo& io_;
  std::unique_ptr<FileIo::File> real_;
};

void FaultInjectionFileIo::Fail(Call call, int nth, std::error_code error) {
  faults_.push_back({call, nth, error, std::nullopt});
}

void FaultInjectionFileIo::ShortWrite(int nth, std::size_t bytes, std::error_code error) {
  faults_.push_back({Call::kWrite, nth, error, bytes});
}

const FaultInjectionFileIo::Fault* FaultInjectionFileIo::Next(Call call) {
  // The count rises on every call, faulted or not, so calls are numbered 1, 2, 3 per kind. An nth
  // of 0 or below never matches, and of two faults with the same kind and number the one added
  // first wins.
  const int nth = ++calls_[static_cast<std::size_t>(call)];
  for (const Fault& fault : faults_) {
    if (fault.call == call && fault.nth == nth) return &fault;
  }
  return nullptr;
}

FileIo::Opened FaultInjectionFileIo::Wrap(Opened real) {
  // A failed open is handed back as it is; there is no file to wrap.
  if (real.error) return real;
  return {std::make_unique<File>(*this, std::move(real.file)), {}};
}

FileIo::Opened FaultInjectionFileIo::Append(const std::filesystem::path& path) {
  if (const Fault* fault = Next(Call::kAppend)) return {nullptr, fault->error};
  return Wrap(RealFileIo().Append(path));
}

FileIo::Opened FaultInjectionFileIo::Create(const std::filesystem::path& path) {
  if (const Fault* fault = Next(Call::kCreate)) return {nullptr, fault->error};
  return Wrap(RealFileIo().Create(path));
}

FileIo::Range FaultInjectionFileIo::ReadRange(const std::filesystem::path& path,
                                              std::uintmax_t offset, std::size_t length) {
  if (const Fault* fault = Next(Call::kRead)) return {{}, fault->error};
  Range read = RealFileIo().ReadRange(path, offset, length);
  // Only reads that reached the real file are counted, by the bytes they returned rather than the
  // length asked for.
  bytes_read_ += read.bytes.size();
  return read;
}

std::error_code FaultInjectionFileIo::Truncate(const std::filesystem::path& path,
                                               std::uintmax_t size) {
  if (const Fault* fault = Next(Call::kTruncate)) return fault->error;
  return RealFileIo().Truncate(path, size);
}

std::error_code FaultInjectionFileIo::Copy(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  if (const Fault* fault = Next(Call::kCopy)) return fault->error;
  return RealFileIo().Copy(from, to);
}

}  // namespace quorbin::testing
