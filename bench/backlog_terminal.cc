// backlog_terminal: prints the SQL (SQLite) of a terminal's database whose whole
// history is pending, as wide_cupom.h lays it out, for bench/backlog_memory.sh.
//
//   backlog_terminal ROWS [--long-text] | sqlite3 VELPDV
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wide_cupom.h"

int main(int argc, char** argv) {
  const bool long_text = argc == 3 && std::strcmp(argv[2], "--long-text") == 0;
  const long rows = argc > 1 ? std::atol(argv[1]) : 0;
  if (rows <= 0 || argc > 3 || (argc == 3 && !long_text)) {
    std::fputs("usage: backlog_terminal ROWS [--long-text] | sqlite3 VELPDV\n", stderr);
    return 2;
  }
  const std::string sql = quorbin::bench::WideCupomDatabase({.rows = rows, .long_text = long_text});
  std::fwrite(sql.data(), 1, sql.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
