#include "wide_cupom.h"

#include <cstdio>
#include <stdexcept>

#include "testing/pos_schema.h"

namespace quorbin::bench {
namespace {

constexpr int kEachKind = 12;
constexpr int kNotes = 4;

std::string Numbered(const char* format, int number) {
  char name[64];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

// Calls `add(name, type, value)` for every column beyond the agent's own eight;
// `value` is an SQL expression of the row's number `i`.
template <typename Add>
void ForEachExtraColumn(bool long_text, Add add) {
  for (int k = 1; k <= kEachKind; ++k) {
    add(Numbered("TEXTO_%02d", k), "VARCHAR(30)", Numbered("printf('T%02d-%%09d', i)", k));
  }
  for (int k = 1; k <= kEachKind; ++k) {
    add(Numbered("VALOR_%02d", k), "NUMERIC(15,2)", Numbered("(i %% 100000) * 0.01 + %d", k));
  }
  for (int k = 1; k <= kEachKind; ++k) {
    add(Numbered("INTEIRO_%02d", k), "INTEGER", Numbered("(i * %d) %% 100003", k));
  }
  // Random hexadecimal digits, so that no layer keeps them smaller than stored.
  for (int k = 1; k <= kNotes; ++k) {
    add(Numbered("OBSERVACAO_%d", k), "VARCHAR(250)", "hex(randomblob(125))");
  }
  if (long_text) add("LONG_TEXT", "{TEXT}", "hex(randomblob(3072))");
}

}  // namespace

std::string WideCupomTable(bool long_text) {
  std::string table = testing::PosTable("CUPOM");
  const std::size_t end = table.rfind(')');
  if (table.empty() || end == std::string::npos) throw std::logic_error("no CUPOM in the schema");
  std::string extra;
  ForEachExtraColumn(long_text, [&](const std::string& name, const char* type, const std::string&) {
    extra += ",\n                    " + name + " " + type;
  });
  table.insert(end, extra);
  const std::string placeholder = "{TEXT}";
  if (const std::size_t at = table.find(placeholder); at != std::string::npos) {
    table.replace(at, placeholder.size(), "TEXT");
  }
  return table;
}

std::string WideCupomDatabase(const WideCupomShape& shape) {
  // Generation only: no journal, no waiting for the disk. Neither setting stays
  // with the file.
  std::string sql =
      "PRAGMA page_size=8192;\nPRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\nBEGIN;\n";
  for (const char* table : {"PARAMETROS", "EMITENTE", "FECHAMENTOS"}) {
    sql += testing::PosTable(table, "TEXT");
  }
  sql += WideCupomTable(shape.long_text);
  sql += std::string(testing::kPosSeriesRow) + std::string(testing::kPosEmitterRow);
  // CUPOM's own eight columns in their order (pos_schema.h), then the extra ones.
  sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(shape.rows) +
         ")\nINSERT INTO CUPOM SELECT i, i,"
         " 'C:\\Tavrellis\\PDV\\NFCe\\Validadas\\' || printf('%044d', i) || '-nfe.xml',"
         " date('2019-01-01', '+' || (i % 1500) || ' days'),"
         " printf('%02d:%02d:00', 8 + i % 12, i % 60), 2, 0, 0";
  ForEachExtraColumn(shape.long_text, [&](const std::string&, const char*,
                                          const std::string& value) { sql += ",\n  " + value; });
  return sql + "\nFROM n;\nCOMMIT;\n";
}

}  // namespace quorbin::bench
