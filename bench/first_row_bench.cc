// The time from the invoice phase's statement to its first row at hand, against
// the bare fetch of the same rows through the same session. The phase
// runs the statement on `fbquery` (RunStatement), which keeps every row
// (store/result_rows.h: 4 MiB in memory, the rest in a scratch file) and then
// stands on the first; the bare fetch runs the statement on the same session
// and hands every row to a sink that drops it, so it still reads every value
// from the driver. The database is the wide CUPOM
// of wide_cupom.h in a SQLite file, reached through unixODBC with the SQLite
// ODBC driver registered under a SQL Server driver name (as the tests do).
//
//   first_row_bench [rows]     generates `rows` pending rows (100000), measures,
//                              removes them
//
// Prints, measured in one run (the two interleaved, median of five rounds each):
//   first_row_vs_bare_fetch    kept statement and first row against bare fetch
// Needs the packages unixodbc, libsqliteodbc and sqlite3.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "figure.h"
#include "fresh_folder.h"
#include "store/connection_profile.h"
#include "store/pos_connection.h"
#include "store/result_rows.h"
#include "wide_cupom.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr const char* kStatement = "select * from cupom where web_ex = 0 order by numero desc";

double Seconds(SteadyClock::time_point since) {
  return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Counts the rows handed in and keeps none of them.
class DroppingSink final : public quorbin::RowSink {
 public:
  void Columns(std::vector<quorbin::ResultColumn>) override {}
  void Row(const std::vector<quorbin::ColumnValue>&) override { ++rows_; }
  long rows() const { return rows_; }

 private:
  long rows_ = 0;
};

// The statement kept whole, then the columns the phase reads of its first row.
double KeptToFirstRow(quorbin::Query& fbquery) {
  const auto start = SteadyClock::now();
  quorbin::RunStatement(fbquery, kStatement);
  if (fbquery.AtEnd()) throw std::runtime_error("the statement found no pending rows");
  long sum = 0;
  for (const char* column : {"numero", "nfce_num", "offline", "cancelado", "web_ex"}) {
    sum += fbquery.FieldByName(column).AsInteger();
  }
  const std::string key = fbquery.FieldByName("chave_nfce").AsString();
  const auto when =
      fbquery.FieldByName("data").AsDateTime().ms + fbquery.FieldByName("hora").AsDateTime().ms;
  const double seconds = Seconds(start);
  if (sum <= 0 || key.empty() || when == 0) throw std::runtime_error("the first row is empty");
  return seconds;
}

double BareFetch(quorbin::DatabaseSession& session, long expected_rows) {
  DroppingSink sink;
  const auto start = SteadyClock::now();
  session.Run(kStatement, sink);
  const double seconds = Seconds(start);
  if (sink.rows() != expected_rows) {
    throw std::runtime_error("the bare fetch found " + std::to_string(sink.rows()) + " rows");
  }
  return seconds;
}

int Measure(const fs::path& dir, long row_count) {
  const fs::path odbc = dir / "odbc";
  const fs::path db = dir / "db";
  const fs::path kept = dir / "kept";
  for (const auto& folder : {odbc, db, kept}) fs::create_directories(folder);
  WriteFile(odbc / "odbcinst.ini",
            "[ODBC Driver 17 for SQL Server]\nDescription=SQLite 3 under a SQL Server name\n"
            "Driver=libsqlite3odbc.so\n");
  WriteFile(odbc / "odbc.ini", "");
  setenv("ODBCSYSINI", odbc.c_str(), 1);
  setenv("ODBCINI", (odbc / "odbc.ini").c_str(), 1);
  const fs::path database = db / "VELPDV";
  const fs::path script = dir / "terminal.sql";
  WriteFile(script, quorbin::bench::WideCupomDatabase({.rows = row_count}));
  const std::string command =
      "sqlite3 -batch '" + database.string() + "' < '" + script.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sqlite3 failed: " + command);
  fs::remove(script);
  const double database_mb = static_cast<double>(fs::file_size(database)) / (1 << 20);
  // The connection string opens VELPDV in the working folder.
  fs::current_path(db);

  // The agent's keeping, with the scratch file in the bench's folder rather than
  // beside the executable. The bare fetch runs on the connection's own session:
  // a second session on the same file runs the same fetch at another speed.
  quorbin::DatabaseSession* session = nullptr;
  quorbin::PosConnection connection(
      [&](const quorbin::ConnectionProfile& profile) {
        std::unique_ptr<quorbin::DatabaseSession> opened = quorbin::OpenPosSession(profile);
        session = opened.get();
        return opened;
      },
      {.memory_budget = quorbin::kDefaultRowMemoryBudget, .folder = kept});
  connection.SetProfile(quorbin::PosConnectionProfiles()[0]);
  connection.Open();

  // One of each first, so that both meet the database in the page cache.
  quorbin::Query& fbquery = connection.fbquery();
  KeptToFirstRow(fbquery);
  BareFetch(*session, row_count);
  std::vector<double> kept_s;
  std::vector<double> bare_s;
  for (int round = 0; round < kRounds; ++round) {
    // Each goes first in turn.
    if (round % 2 == 0) {
      kept_s.push_back(KeptToFirstRow(fbquery));
      bare_s.push_back(BareFetch(*session, row_count));
    } else {
      bare_s.push_back(BareFetch(*session, row_count));
      kept_s.push_back(KeptToFirstRow(fbquery));
    }
  }
  fbquery.Close();
  const double kept_median = Median(kept_s);
  const double bare_median = Median(bare_s);
  char details[200];
  std::snprintf(
      details, sizeof details,
      "(%ld wide rows, %.0f MB in SQLite; kept and first row %.0f ms, bare fetch %.0f ms)",
      row_count, database_mb, kept_median * 1000, bare_median * 1000);
  quorbin::bench::PrintFigure("first_row_vs_bare_fetch", kept_median / bare_median, "<= 1.3",
                              details);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
  return quorbin::bench::MeasureInFreshFolder(
      "first-row-bench", [rows](const fs::path& dir) { return Measure(dir, rows); });
}
