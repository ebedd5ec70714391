// The loader of the search's saved memory driven by the fuzzer: any bytes are
// refused or give files that, saved again, load back the same; nothing the
// bytes say makes it read out of bounds, allocate without bound or hand over
// files in other than rising order of stamp. The input's first byte chooses
// whether the scope is the one of the seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sync/search_memory_file.h"

namespace {

struct Copy {
  quorbin::platform::FileStamp stamp;
  quorbin::InvoiceFileFacts::Shape shape;
  std::string cnpj;
  std::string text;
  bool operator==(const Copy&) const = default;
};

std::vector<Copy> Load(std::string_view bytes, const quorbin::SearchMemoryScope& scope,
                       bool* accepted) {
  std::vector<Copy> files;
  *accepted = !quorbin::DecodeSearchMemory(bytes, scope, [&](const quorbin::RememberedFile& file) {
    files.push_back({file.stamp, file.shape, std::string(file.cnpj), std::string(file.text)});
  });
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quorbin::SearchMemoryScope scope{
      7, "12345678000190", {"/drive_c/Tavrellis/PDV/NFCe/Validadas", "/drive_c/x"}};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool accepted = false;
  const std::vector<Copy> files = Load(bytes, scope, &accepted);
  if (!accepted) {
    if (!files.empty()) std::abort();  // a refused file hands over nothing
    return 0;
  }
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (!(files[i - 1].stamp < files[i].stamp)) std::abort();
  }
  quorbin::SearchMemoryEncoder encoder(scope, files.size());
  for (const Copy& file : files) encoder.Add({file.stamp, file.shape, file.cnpj, file.text});
  bool again = false;
  if (Load(encoder.Finish(), scope, &again) != files || !again) std::abort();
  return 0;
}
