/*
 * Builds the three TestDatabase kinds over their fixtures. Each turns the shared schema's "{TEXT}"
 * into its own long text type before handing the schema to the fixture, and each reads stored
 * bytes back as upper-case hex in its own SQL. The free functions hold the per-backend texts that
 * tests compare against, and the script wrapping that loads many rows in one transaction. Connect
 * returns an opened PosConnection built from the backend's profile.
 */
#include "testing/test_databases.h"

#include <gtest/gtest.h>

#include "support/ascii_text.h"
#include "testing/firebird_fixture.h"
#include "testing/odbc_fixture.h"
#include "testing/postgres_fixture.h"

namespace quorbin::testing {
namespace {

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that itself contains `from` is not
  // replaced again. "a {TEXT}, b {TEXT}" becomes "a TEXT, b TEXT".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class FirebirdTestDatabase : public TestDatabase {
 public:
  explicit FirebirdTestDatabase(std::string_view schema)
      : database_(Replace(std::string(schema), "{TEXT}", "BLOB SUB_TYPE TEXT")) {}
  Backend backend() const override { return Backend::kFirebird; }
  void Execute(std::string_view sql) override { database_.Execute(sql); }
  std::vector<std::string> Rows(std::string_view select) override { return database_.Rows(select); }
  std::string StoredHex(std::string_view table, std::string_view column,
                        std::string_view where) override {
    // isql prints OCTETS in hexadecimal; NULL prints as <null>.
    return Scalar("SELECT CAST(" + std::string(column) +
                  " AS VARCHAR(8000) CHARACTER SET OCTETS) FROM " + std::string(table) + " WHERE " +
                  std::string(where));
  }
  // Firebird uses entry 2 of the profiles, while both ODBC backends use entry 0.
  const ConnectionProfile& Profile() const override { return PosConnectionProfiles()[2]; }
  std::filesystem::path DriveC() const override { return database_.drive_c(); }

 private:
  FirebirdDatabase database_;
};

class OdbcTestDatabase : public TestDatabase {
 public:
  explicit OdbcTestDatabase(std::string_view schema)
      : database_(OdbcDriverName(Backend::kOdbcSqlite),
                  Replace(std::string(schema), "{TEXT}", "TEXT")) {}
  Backend backend() const override { return Backend::kOdbcSqlite; }
  void Execute(std::string_view sql) override { database_.Execute(sql); }
  std::vector<std::string> Rows(std::string_view select) override { return database_.Rows(select); }
  std::string StoredHex(std::string_view table, std::string_view column,
                        std::string_view where) override {
    // SQLite's hex() already gives upper-case digits of the stored bytes.
    return Scalar("SELECT hex(" + std::string(column) + ") FROM " + std::string(table) + " WHERE " +
                  std::string(where));
  }
  const ConnectionProfile& Profile() const override { return PosConnectionProfiles()[0]; }
  std::size_t TracedCalls(std::string_view function) const override {
    return database_.TracedCalls(function);
  }

 private:
  OdbcSqliteDatabase database_;
};

class PostgresTestDatabase : public TestDatabase {
 public:
  explicit PostgresTestDatabase(std::string_view schema)
      : database_(Replace(std::string(schema), "{TEXT}", "TEXT")) {}
  Backend backend() const override { return Backend::kOdbcPostgres; }
  void Execute(std::string_view sql) override { database_.Execute(sql); }
  std::vector<std::string> Rows(std::string_view select) override { return database_.Rows(select); }
  std::string StoredHex(std::string_view table, std::string_view column,
                        std::string_view where) override {
    // convert_to yields the text's UTF-8 bytes and encode gives lower-case hex, so upper() brings
    // it in line with the other backends: 'é' gives C3A9.
    return Scalar("SELECT upper(encode(convert_to(" + std::string(column) +
                  ", 'UTF8'), 'hex')) FROM " + std::string(table) + " WHERE " + std::string(where));
  }
  const ConnectionProfile& Profile() const override { return PosConnectionProfiles()[0]; }
  std::size_t TracedCalls(std::string_view function) const override {
    // The count comes from the ODBC fixture held inside the PostgreSQL one.
    return database_.odbc().TracedCalls(function);
  }

 private:
  PostgresDatabase database_;
};

}  // namespace

std::string BackendName(Backend backend) {
  switch (backend) {
    case Backend::kFirebird:
      return "Firebird";
    case Backend::kOdbcSqlite:
      return "OdbcSqlite";
    case Backend::kOdbcPostgres:
      return "OdbcPostgres";
  }
  // Reached only for a value outside the enum's three.
  return "?";
}

std::string OdbcDriverName(Backend backend) {
  // Every backend other than PostgreSQL, Firebird included, gets the SQL Server 17 name.
  return backend == Backend::kOdbcPostgres ? kPostgresDriverName : "ODBC Driver 17 for SQL Server";
}

std::string MissingTableText(Backend backend, std::string_view table) {
  switch (backend) {
    case Backend::kFirebird:
      // Firebird's message names the table as written, so the name itself is what to look for.
      return std::string(table);
    case Backend::kOdbcSqlite:
      return "no such table";
    case Backend::kOdbcPostgres:
      // PostgreSQL reports the folded name, so table Orders gives relation "orders" does not
      // exist.
      return "relation \"" + AsciiLowerText(table) + "\" does not exist";
  }
  return "?";
}

std::string TestDatabase::Scalar(std::string_view select) {
  const std::vector<std::string> rows = Rows(select);
  // When the select returns several rows, only the first is kept.
  return rows.empty() ? std::string("<no row>") : rows.front();
}

std::unique_ptr<PosConnection> TestDatabase::Connect(RowKeeping keeping) const {
  // The profile is set and the connection opened before it is handed back, owned by the caller.
  auto connection = std::make_unique<PosConnection>(OpenPosSession, std::move(keeping));
  connection->SetProfile(Profile());
  connection->Open();
  return connection;
}

std::unique_ptr<TestDatabase> CreateTestDatabase(Backend backend, std::string_view schema) {
  switch (backend) {
    case Backend::kFirebird:
      return std::make_unique<FirebirdTestDatabase>(schema);
    case Backend::kOdbcSqlite:
      return std::make_unique<OdbcTestDatabase>(schema);
    case Backend::kOdbcPostgres:
      return std::make_unique<PostgresTestDatabase>(schema);
  }
  // A backend outside the enum gives no database.
  return nullptr;
}

std::string OneTransaction(Backend backend, const std::string& statements) {
  // isql runs a script in one transaction already.
  if (backend == Backend::kFirebird) return statements;
  // COMMIT is appended directly, so each statement is expected to end in ";\n", as ManyInserts
  // writes them: "INSERT ...;\n" becomes "BEGIN;\nINSERT ...;\nCOMMIT;\n".
  return "BEGIN;\n" + statements + "COMMIT;\n";
}

std::string ManyInserts(Backend backend, int count, std::string (*row)(int)) {
  std::string sql;
  // With count 2 the body is row(1) ";\n" row(2) ";\n". A count of 0 or below leaves only BEGIN
  // and COMMIT, or nothing on Firebird.
  for (int i = 1; i <= count; ++i) sql += row(i) + ";\n";
  return OneTransaction(backend, sql);
}

}  // namespace quorbin::testing
