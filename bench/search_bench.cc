// The folder search for an invoice file over a synthetic NFC-e tree, against
// reading the same files' bytes (open, read, close) in the same process.
//
//   search_bench [files...]       for each size (20000 when none is given)
//                                 generates a tree of that many invoices,
//                                 measures it in fresh processes, removes it
//   search_bench --write DIR [files]  writes a tree (20000 files) into DIR, to
//                                 measure or profile it again and again
//   search_bench --tree DIR       measures the times over an existing drive C
//   search_bench --tree DIR --restarted
//                                 the first search of a process that loads the
//                                 memory an earlier one saved (DIR's
//                                 search_memory.bin), against the floor
//   search_bench --tree DIR --memory FILE
//                                 searches it as the agent does and writes the
//                                 process's peak resident size (MB) to FILE
//
// Prints, each measured in one run:
//   search_first_vs_read     the first search of a process over all four roots
//   search_repeated_vs_stamps  a repeated search over the unchanged tree against
//                            listing the roots and taking every file's stamp,
//                            the least a repeated search must do (medians, the
//                            two measured in turn)
//   search_stamps_only_vs_read  that floor against reading the bytes (median)
//   search_restarted_vs_stamps  the first search of a restarted process, its
//                            memory loaded from the file the first process saved,
//                            against the same floor measured in that process
//   search_peak_rss_mb       peak resident memory of a process that makes a first
//                            and then repeated searches (and nothing else)
//
// The Windows build (run under Wine) writes its tree on the real drive C, which
// the search's fixed paths name (C:\Tavrellis, removed afterwards), measures in
// the same process and prints no peak memory: there the floor is the folders'
// enumeration, which gives every file's stamp.
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "figure.h"
#include "nfce_tree.h"
#include "support/activity_log.h"
#include "support/clock.h"
#include "support/event_pump.h"
#include "sync/invoice_location.h"
#include "sync/xml_file_list.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietPump final : public quorbin::EventPump {
 public:
  void RunPending() override {}
  void Sleep(int) override {}
};

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

std::vector<std::string> AllXmlFiles(const fs::path& drive_c) {
  std::vector<std::string> files;
  for (const char* root : {"Validadas", "Contigencias", "Transmitidas", "Canceladas"}) {
    for (auto& file : quorbin::ListXmlFiles(drive_c / "Tavrellis" / "PDV" / "NFCe" / root)) {
      files.push_back(std::move(file));
    }
  }
  return files;
}

// Open, read whole, close: what any search must at least do with every file
// (unbuffered, so that each read goes straight to the system).
double ReadAll(const std::vector<std::string>& files, std::uintmax_t* bytes) {
  const auto start = Clock::now();
  std::uintmax_t total = 0;
  std::vector<char> buffer(1 << 16);
  for (const auto& file : files) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) continue;
    std::setvbuf(in, nullptr, _IONBF, 0);
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
      total += got;
    }
    std::fclose(in);
  }
  if (bytes) *bytes = total;
  return Seconds(start);
}

// What any repeated search must do under the rule that a file's facts hold only
// while its stamp does: list the four roots and take the stamp of every file.
double StampsOnly(const fs::path& drive_c) {
  const auto start = Clock::now();
  for (const char* root : {"Validadas", "Contigencias", "Transmitidas", "Canceladas"}) {
    // The listing stamps every file it lists.
    quorbin::ForEachXmlFile(drive_c / "Tavrellis" / "PDV" / "NFCe" / root,
                            [](const quorbin::platform::OpenFolder&,
                               const quorbin::platform::FolderEntry&, const std::string&) {});
  }
  return Seconds(start);
}

// The same walk asking each file for its stamp besides: what a repeated search
// cost when a file's stamp came from opening it (on Windows CreateFileW and two
// queries of the handle; on Linux one fstatat more).
double StampsFromEachFile(const fs::path& drive_c) {
  const auto start = Clock::now();
  for (const char* root : {"Validadas", "Contigencias", "Transmitidas", "Canceladas"}) {
    quorbin::ForEachXmlFile(
        drive_c / "Tavrellis" / "PDV" / "NFCe" / root,
        [](const quorbin::platform::OpenFolder& folder, const quorbin::platform::FolderEntry& entry,
           const std::string&) { folder.StampOfFile(entry.name); });
  }
  return Seconds(start);
}

#ifndef _WIN32
// The process's peak resident size in MB since the last reset.
double PeakResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}
#endif

// The agent's search for a row whose direct file is missing: every pass searches
// all four roots for it.
class SearchSetup {
 public:
  // `memory`: where the search keeps its memory across processes; empty, in the
  // process only.
  explicit SearchSetup(const fs::path& drive_c, const fs::path& memory = {})
      : log_file_(drive_c / "search_bench_log.txt"),
        log_((fs::remove(log_file_), log_file_), clock_),
        row_{.offline = 0,
             .cancelado = 0,
             .invoice_time = quorbin::DateTime::FromCivil({2023, 1, 5, 10, 0}),
             .chave_nfce = std::string("missing"),
             .nfce_num = 12345678,
             .NFCE_NUM = 12345678,
             .nfce_num_text = std::string("12345678")},
        locator_(log_, pump_, [] { return std::string("12345678000190"); }) {
#ifndef _WIN32
    setenv("QUORBIN_DRIVE_C", drive_c.c_str(), 1);
#endif
    if (!memory.empty()) locator_.KeepMemoryIn(memory);
  }
  ~SearchSetup() {
    fs::remove(log_file_);
  }

  double TimedSearch() {
    const auto start = Clock::now();
    std::string pass_emitter_cnpj;
    locator_.LocateInvoiceFile(row_, pass_emitter_cnpj);
    return Seconds(start);
  }

 private:
  fs::path log_file_;
  quorbin::SystemClock clock_;
  quorbin::ActivityLog log_;
  QuietPump pump_;
  quorbin::InvoiceRow row_;
  quorbin::InvoiceLocator locator_;
};

constexpr int kRepeatedSearches = 5;
// Under Wine every call goes through the Wine server, the search's own work too.
#ifdef _WIN32
constexpr const char* kRepeatedGoal = "<= 1.5";
#else
constexpr const char* kRepeatedGoal = "<= 1.25";
#endif

fs::path MemoryFile(const fs::path& drive_c) {
  return drive_c / "search_memory.bin";
}

int Measure(const fs::path& drive_c) {
  fs::remove(MemoryFile(drive_c));
  SearchSetup search(drive_c, MemoryFile(drive_c));
  std::vector<std::string> files = AllXmlFiles(drive_c);
  std::uintmax_t bytes = 0;
  ReadAll(files, &bytes);  // into the page cache, like a terminal's warm disk
  std::vector<double> reads;
  for (int i = 0; i < 3; ++i) reads.push_back(ReadAll(files, nullptr));

  const double first = search.TimedSearch();
  std::vector<double> repeated;
  std::vector<double> stamps_only;
  std::vector<double> each_file;
  // The repeated search and its floor in turn, each first every other time, with
  // nothing in between: reading every file beside them would leave whichever
  // comes next with cold caches.
  for (int i = 0; i < kRepeatedSearches; ++i) {
    if (i % 2 == 0) repeated.push_back(search.TimedSearch());
    stamps_only.push_back(StampsOnly(drive_c));
    if (i % 2 == 1) repeated.push_back(search.TimedSearch());
  }
  for (int i = 0; i < 3; ++i) {
    stamps_only.push_back(StampsOnly(drive_c));
    each_file.push_back(StampsFromEachFile(drive_c));
  }
  for (int i = 0; i < 3; ++i) reads.push_back(ReadAll(files, nullptr));
  const double read = Median(reads);
  const double again = Median(repeated);
  char details[200];
  std::snprintf(details, sizeof details, "(search %.0f ms, read %.0f ms; %zu files, %.1f MB)",
                first * 1000, read * 1000, files.size(), bytes / 1e6);
  quorbin::bench::PrintFigure("search_first_vs_read", first / read, "<= 5", details);
  const double stamps = Median(stamps_only);
  std::snprintf(details, sizeof details,
                "(median search %.0f ms, listings and file stamps alone %.0f ms)", again * 1000,
                stamps * 1000);
  quorbin::bench::PrintFigure("search_repeated_vs_stamps", again / stamps, kRepeatedGoal, details);
  std::snprintf(details, sizeof details, "(median read %.0f ms)", read * 1000);
  quorbin::bench::PrintFigure("search_stamps_only_vs_read", stamps / read, "-", details);
  const double each = Median(each_file);
  std::snprintf(details, sizeof details, "(median %.0f ms: each file asked for its stamp)",
                each * 1000);
  quorbin::bench::PrintFigure("search_stamp_each_vs_listing", each / stamps, "-", details);
  return 0;
}

// A restarted agent: its first search loads what the one before saved. Each
// round starts a new agent (a locator of its own, which loads the file anew),
// with the floor measured beside it, in the same process and as warm.
int MeasureRestarted(const fs::path& drive_c) {
  std::vector<double> stamps_only;
  std::vector<double> firsts;
  for (int i = 0; i < kRepeatedSearches; ++i) {
    if (i % 2 == 0) stamps_only.push_back(StampsOnly(drive_c));
    SearchSetup search(drive_c, MemoryFile(drive_c));
    firsts.push_back(search.TimedSearch());
    if (i % 2 == 1) stamps_only.push_back(StampsOnly(drive_c));
  }
  const double first = Median(firsts);
  const double stamps = Median(stamps_only);
  char details[200];
  std::snprintf(details, sizeof details,
                "(median search %.0f ms with a memory of %.1f MB loaded, floor %.0f ms)",
                first * 1000, fs::file_size(MemoryFile(drive_c)) / 1e6, stamps * 1000);
  quorbin::bench::PrintFigure("search_restarted_vs_stamps", first / stamps, kRepeatedGoal, details);
  return 0;
}

#ifndef _WIN32
// Only what the agent does: no list of the files, no reading beside the search.
int MeasureMemory(const fs::path& drive_c, const fs::path& out) {
  {
    SearchSetup search(drive_c);
    search.TimedSearch();
    for (int i = 0; i < kRepeatedSearches; ++i) search.TimedSearch();
  }
  std::ofstream(out) << PeakResidentMb() << "\n";
  return 0;
}

int Self(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  argv.push_back(self.data());
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double ReadPeak(const fs::path& file) {
  std::ifstream in(file);
  double peak = 0;
  in >> peak;
  return peak;
}
#endif

}  // namespace

#ifdef _WIN32
// The tree on drive C itself, measured in this process.
int main(int argc, char** argv) {
  const fs::path drive_c = "C:\\";
  if (argc > 2 && std::string(argv[1]) == "--tree") return Measure(argv[2]);
  quorbin::bench::NfceTreeOptions options;
  if (argc > 1) options.files = std::atoi(argv[1]);
  fs::remove_all(drive_c / "Tavrellis");
  quorbin::bench::WriteNfceTree(drive_c, options);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  std::printf("-- %d files (Windows build)\n", options.files);
  std::fflush(stdout);
  int result = Measure(drive_c);
  result |= MeasureRestarted(drive_c);
  fs::remove_all(drive_c / "Tavrellis");
  fs::remove(MemoryFile(drive_c));
  return result;
}
#else
int main(int argc, char** argv) {
  if (argc > 4 && std::string(argv[1]) == "--tree" && std::string(argv[3]) == "--memory") {
    return MeasureMemory(argv[2], argv[4]);
  }
  if (argc > 3 && std::string(argv[1]) == "--tree" && std::string(argv[3]) == "--restarted") {
    return MeasureRestarted(argv[2]);
  }
  if (argc > 2 && std::string(argv[1]) == "--tree") return Measure(argv[2]);
  if (argc > 2 && std::string(argv[1]) == "--write") {
    quorbin::bench::NfceTreeOptions options;
    if (argc > 3) options.files = std::atoi(argv[3]);
    fs::create_directories(argv[2]);
    quorbin::bench::WriteNfceTree(argv[2], options);
    return 0;
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(20'000);
  int result = 0;
  for (const int files : sizes) {
    quorbin::bench::NfceTreeOptions options;
    options.files = files;
    const fs::path dir =
        fs::temp_directory_path() / ("quorbin-search-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    quorbin::bench::WriteNfceTree(dir, options);
    // Files only just written are parsed every time (their times could still move
    // without a change showing); a terminal's files are older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::printf("-- %d files\n", files);
    std::fflush(stdout);
    result |= Self({"--tree", dir.string()});
    result |= Self({"--tree", dir.string(), "--restarted"});
    const fs::path peak_file = dir / "peak.txt";
    result |= Self({"--tree", dir.string(), "--memory", peak_file.string()});
    quorbin::bench::PrintFigure("search_peak_rss_mb", ReadPeak(peak_file), "<= 16",
                                "(a process making one first and " +
                                    std::to_string(kRepeatedSearches) + " repeated searches)",
                                1);
    fs::remove_all(dir);
  }
  return result;
}
#endif
