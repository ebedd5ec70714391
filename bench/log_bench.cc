// The cost of activity-log lines on large logs against the same lines on a log
// that started empty, measured in the same process, interleaved so that the
// machine's noise falls on both alike. Each figure is the ratio of two medians:
//   log_line_200mb_vs_empty        a later line of a process on a 200 MB log
//   log_first_4gb_vs_empty         the first line of a process on a whole 4 GB log
//   log_line_4gb_vs_empty          a later line of that process
//   log_first_4gb_cut_vs_empty     the first line when the log ends in an
//   log_line_4gb_cut_vs_empty        unterminated line, and a later one
//   log_first_4gb_nul_vs_empty     the first line when the log ends in 4 KiB of
//   log_line_4gb_nul_vs_empty        NULs (a power cut), and a later one
// A torn log's baseline is torn the same way before each round. The last row
// also gives the process's peak resident size.
//   log_bench [rounds] [large log in GiB]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "figure.h"
#include "support/activity_log.h"

namespace {

using quorbin::ActivityLog;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void WriteBigLog(const fs::path& file, std::uintmax_t bytes) {
  const std::string line =
      "[09/12/2026 14:03:27] : Nota numero 123456 enviada. Arquivo "
      "C:\\Tavrellis\\PDV\\NFCe\\XML\\202612\\35261212345678000199650010001234561000123456-nfe."
      "xml\r\n";
  std::string block;
  while (block.size() < (1 << 20)) block += line;
  std::ofstream out(file, std::ios::binary);
  for (std::uintmax_t written = 0; written < bytes; written += block.size()) out << block;
}

void AppendBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double TimeOneLine(ActivityLog& log) {
  const auto start = Clock::now();
  log.WriteLog("Nota numero 123456 enviada.");
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Times {
  std::vector<double> first;
  std::vector<double> later;
};

// One round on one log: a new process's first line, then later lines.
void Round(const fs::path& file, const std::string& tear, Times& times) {
  AppendBytes(file, tear);
  quorbin::SystemClock clock;
  ActivityLog log(file, clock);
  times.first.push_back(TimeOneLine(log));
  for (int i = 0; i < 3; ++i) times.later.push_back(TimeOneLine(log));
}

void PrintRatio(const char* name, const std::vector<double>& big, const std::vector<double>& empty,
                const std::string& extra = {}) {
  const double big_median = Median(big);
  const double empty_median = Median(empty);
  char details[200];
  std::snprintf(details, sizeof details, "(median %.1f us vs %.1f us%s)", big_median, empty_median,
                extra.c_str());
  quorbin::bench::PrintFigure(name, big_median / empty_median, "<= 1.5", details);
}

void LineOn200Mb(const fs::path& dir, int rounds) {
  WriteBigLog(dir / "big.txt", 200ull << 20);
  quorbin::SystemClock clock;
  ActivityLog empty_log(dir / "empty.txt", clock);
  ActivityLog big_log(dir / "big.txt", clock);
  // The first line of a process looks at the end of the file; not part of the
  // per-line cost, which the 4 GB rows give.
  const double first_big = TimeOneLine(big_log);
  TimeOneLine(empty_log);

  std::vector<double> empty_times;
  std::vector<double> big_times;
  for (int i = 0; i < rounds; ++i) {
    empty_times.push_back(TimeOneLine(empty_log));
    big_times.push_back(TimeOneLine(big_log));
  }
  char extra[80];
  std::snprintf(extra, sizeof extra, "; first line on 200 MB: %.2f ms", first_big / 1000);
  PrintRatio("log_line_200mb_vs_empty", big_times, empty_times, extra);
  fs::remove(dir / "big.txt");
  fs::remove(dir / "empty.txt");
}

void LinesOnLargeLog(const fs::path& dir, int rounds, std::uintmax_t gib) {
  const fs::path big = dir / "large.txt";
  const fs::path empty = dir / "small.txt";
  WriteBigLog(big, gib << 30);
  const std::string size = std::to_string(gib) + " GiB";
  struct Variant {
    const char* first_name;
    const char* later_name;
    std::string tear;
  };
  const Variant variants[] = {
      {"log_first_4gb_vs_empty", "log_line_4gb_vs_empty", ""},
      {"log_first_4gb_cut_vs_empty", "log_line_4gb_cut_vs_empty",
       "[09/12/2026 14:03:27] : Nota numero 1234"},
      {"log_first_4gb_nul_vs_empty", "log_line_4gb_nul_vs_empty", std::string(4096, '\0')},
  };
  for (const Variant& variant : variants) {
    Times big_times;
    Times empty_times;
    for (int i = 0; i < rounds; ++i) {
      Round(empty, variant.tear, empty_times);
      Round(big, variant.tear, big_times);
    }
    PrintRatio(variant.first_name, big_times.first, empty_times.first, "; " + size);
    std::string extra = "; " + size;
    if (&variant == &variants[2]) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      extra += "; peak resident " + std::to_string(usage.ru_maxrss / 1024) + " MiB";
    }
    PrintRatio(variant.later_name, big_times.later, empty_times.later, extra);
  }
  fs::remove(big);
  fs::remove(empty);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::uintmax_t gib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4;
  const auto dir = fs::temp_directory_path() / "quorbin-log-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  LineOn200Mb(dir, rounds);
  LinesOnLargeLog(dir, std::max(rounds / 4, 1), gib);
  fs::remove_all(dir);
  return 0;
}
