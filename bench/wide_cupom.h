// The pending history of a terminal installed over years of sales, as SQL for
// the sqlite3 command: the point-of-sale tables of tests/testing/pos_schema.h
// with CUPOM widened by forty columns of the kinds a sale row carries (twelve
// short texts, twelve NUMERIC(15,2), twelve integers, four 250-byte notes: about
// 1.4 KB of values a row, 1.6 KB of the file), optionally a 6 KB text more, and
// `rows` pending rows made by one recursive insert in one transaction.
//
// Every row is pending (WEB_EX = 0) with OFFLINE = 2, so that CHAVE_NFCE is the
// path of its file: a path below C:\Tavrellis\PDV\NFCe that nothing lays out, so
// the agent handles each row at once, without a search or an upload ("A nota
// não será enviada."), and marks it exported.
#pragma once

#include <string>

namespace quorbin::bench {

struct WideCupomShape {
  long rows = 0;
  // A 6 KB text column (LONG_TEXT) besides the forty.
  bool long_text = false;
};

// The CREATE TABLE statement of the wide CUPOM.
std::string WideCupomTable(bool long_text);

// The whole database: PARAMETROS, EMITENTE and FECHAMENTOS with a terminal's
// settings and emitter, no closings, and the wide CUPOM with its rows.
std::string WideCupomDatabase(const WideCupomShape& shape);

}  // namespace quorbin::bench
