// bare_fetch_peak: the invoice phase's statement run through the session the
// agent opens first (the first connection profile: SQL Server through ODBC), in
// the current folder, every row read from the driver and dropped. Prints the
// rows fetched and this process's peak resident memory (VmHWM) in kB: what the
// database client alone needs for the statement, beside which
// bench/backlog_memory.sh reads the agent's own peak.
//
//   cd <folder of VELPDV> && bare_fetch_peak
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "store/connection_profile.h"
#include "store/pos_connection.h"

namespace {

class DroppingSink final : public quorbin::RowSink {
 public:
  void Columns(std::vector<quorbin::ResultColumn>) override {}
  void Row(const std::vector<quorbin::ColumnValue>&) override { ++rows_; }
  long rows() const { return rows_; }

 private:
  long rows_ = 0;
};

std::string PeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::to_string(std::stol(line.substr(6)));
  }
  return "0";
}

}  // namespace

int main() {
  try {
    const auto session = quorbin::OpenPosSession(quorbin::PosConnectionProfiles()[0]);
    DroppingSink sink;
    session->Run("select * from cupom where web_ex = 0 order by numero desc", sink);
    std::printf("%ld %s\n", sink.rows(), PeakKb().c_str());
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bare_fetch_peak: %s\n", failure.what());
    return 1;
  }
}
