/*
 * Implements the fixture behind the sync phase tests. SetUp makes the test database, a drive C and
 * its NFC-e folder, and an API client aimed at a local server whose answers a test scripts. It
 * also builds the first pass. The helpers then insert rows, write invoice files, block updates
 * with triggers and read back the posted requests. NewPass builds a fresh pass over the same log,
 * pump, clock and API client, so state a test sets on them carries over to it.
 */
#include "phase_fixture.h"

#include <cstdlib>

#include "sync_fixture.h"

namespace quorbin::testing {

// A test hooks in here to act where the pass runs pending work; without a hook this does nothing.
void PhasePump::RunPending() {
  if (on_pending) on_pending();
}

// Records each pause with the number of log lines written before it, so a test can check where
// among the lines the pass waited.
void PhasePump::Sleep(int milliseconds) {
  pauses.push_back({milliseconds, LogMessages(log_file_).size()});
  if (on_sleep) on_sleep();
}

// The log and the pump name the same file: the pump counts its lines when it records a pause.
PhaseTest::PhaseTest() : log(exe_dir / "log_sync.txt", clock), pump(exe_dir / "log_sync.txt") {}

void PhaseTest::SetUp() {
  database = CreateTestDatabase(backend(), PosSchema());
  if (IsSkipped()) return;  // no PostgreSQL server here
  connection = database->Connect();
  // The Firebird fixture points drive C at the folder that holds its database;
  // the NFC-e folders go there too. The ODBC backends need no drive C.
  if (backend() == Backend::kFirebird) {
    // The Firebird fixture supplies drive C only through this variable; without it SetUp stops
    // here.
    const char* drive = std::getenv("QUORBIN_DRIVE_C");
    ASSERT_NE(drive, nullptr);
    drive_c_ = drive;
  } else {
    // The other backends get a temporary drive, exported under the same variable so code that
    // reads QUORBIN_DRIVE_C finds the fixture's folder.
    own_drive_.emplace();
    drive_c_ = own_drive_->path();
    drive_variable_ = std::make_unique<ScopedEnvironment>("QUORBIN_DRIVE_C", drive_c_.c_str());
  }
  std::filesystem::create_directories(nfce());

  // Caps how long a request may wait to connect to the local server or sit idle on it.
  HttpLimits limits;
  limits.connect_timeout = std::chrono::milliseconds(2'000);
  limits.idle_timeout = std::chrono::milliseconds(2'000);
  api = std::make_unique<ApiClient>(limits);
  api->SetBaseUrl(server.Url("/api/"));
  api->SetApiToken(kToken);
  // With no rules, every request gets a 200 answer with the body "{}".
  ScriptAnswers({});
  NewPass();
}

std::vector<std::string> PhaseTest::messages() const {
  return LogMessages(exe_dir / "log_sync.txt");
}

std::filesystem::path PhaseTest::PutInvoice(const std::string& relative,
                                            const std::string& text) const {
  const auto path = nfce() / relative;
  std::filesystem::create_directories(path.parent_path());
  WriteBytes(path, text);
  return path;
}

void PhaseTest::ScriptAnswers(std::vector<ScriptedRule> rules) {
  server.SetResponder([rules = std::move(rules)](const std::string& request) {
    // The body is everything after the blank line that ends the headers. Rules are tried in order
    // and the first whose text the body contains answers.
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    for (const ScriptedRule& rule : rules) {
      if (body.find(rule.body_holds) != std::string::npos) return rule.answer;
    }
    return ScriptedAnswer(HttpAnswer("HTTP/1.1 200 OK", "", "{}"));
  });
}

std::vector<std::string> PhaseTest::Requests() const {
  std::vector<std::string> requests;
  for (const RecordedConnection& connection : server.Connections()) {
    requests.push_back(connection.request);
  }
  return requests;
}

std::vector<std::string> PhaseTest::RequestBodies() const {
  std::vector<std::string> bodies;
  for (const std::string& request : Requests()) {
    bodies.push_back(request.substr(request.find("\r\n\r\n") + 4));
  }
  return bodies;
}

// end_requested is read through this at each check, so a test may set it after the pass is built.
SyncPassSetup PhaseTest::PassSetup(Connection& fbconn) {
  return SyncPassSetup{.log = log,
                       .pump = pump,
                       .fbconn = fbconn,
                       .api = *api,
                       .clock = clock,
                       .error_folder = error_folder(),
                       .settings_file = settings_file(),
                       .end_requested = [this] { return end_requested; }};
}

SyncPass& PhaseTest::NewPass() {
  return NewPass(*connection);
}

SyncPass& PhaseTest::NewPass(Connection& fbconn) {
  // Destroys the previous pass, so a reference returned by an earlier call must not be used
  // afterwards.
  pass_ = std::make_unique<SyncPass>(PassSetup(fbconn));
  return *pass_;
}

// Makes any update that sets column to value fail with 'linha bloqueada'; the trigger is named
// after the table, so one per table.
void PhaseTest::BlockUpdates(const std::string& table, const std::string& column, int value) {
  const std::string trigger = table + "_BLOQUEIO";
  if (backend() == Backend::kFirebird) {
    database->Execute("CREATE EXCEPTION " + trigger + " 'linha bloqueada';\n" +
                      "SET TERM ^ ;\n"
                      "CREATE TRIGGER " +
                      trigger + " FOR " + table + " BEFORE UPDATE AS BEGIN IF (NEW." + column +
                      " = " + std::to_string(value) + ") THEN EXCEPTION " + trigger +
                      "; END^\n"
                      "SET TERM ; ^\n");
  } else if (backend() == Backend::kOdbcSqlite) {
    database->Execute("CREATE TRIGGER " + trigger + " BEFORE UPDATE ON " + table + " WHEN NEW." +
                      column + " = " + std::to_string(value) +
                      " BEGIN SELECT RAISE(ABORT, 'linha bloqueada'); END;");
  } else {
    database->Execute("CREATE FUNCTION " + trigger +
                      "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'linha "
                      "bloqueada'; END $$;\n"
                      "CREATE TRIGGER " +
                      trigger + " BEFORE UPDATE ON " + table + " FOR EACH ROW WHEN (NEW." + column +
                      " = " + std::to_string(value) + ") EXECUTE FUNCTION " + trigger + "();");
  }
}

void PhaseTest::UnblockUpdates(const std::string& table) {
  // PostgreSQL's DROP TRIGGER needs the table as well.
  database->Execute("DROP TRIGGER " + table + "_BLOQUEIO" +
                    (backend() == Backend::kOdbcPostgres ? " ON " + table : std::string()) + ";");
}

void PhaseTest::InsertRow(int numero, std::optional<int> nfce_num, int offline, int cancelado,
                          const std::string& key) {
  // Every row gets the same date and time and a trailing 0; a missing nfce_num is written as NULL.
  database->Execute("INSERT INTO CUPOM VALUES (" + std::to_string(numero) + ", " +
                    (nfce_num ? std::to_string(*nfce_num) : "NULL") + ", '" + key +
                    "', '2022-05-10', '14:30:00', " + std::to_string(offline) + ", " +
                    std::to_string(cancelado) + ", 0);");
}

std::string PhaseTest::Direct(const std::string& folder, int number) const {
  // For example, Direct("Transmitidas", 101) names
  // nfce()/Transmitidas/202205/<InvoiceKey(101)>-nfe.xml.
  return (nfce() / folder / "202205" / (InvoiceKey(number) + "-nfe.xml")).string();
}

std::string PhaseTest::WebEx(int numero) {
  return database->Scalar("SELECT WEB_EX FROM CUPOM WHERE NUMERO = " + std::to_string(numero));
}

void ExpectMessages(const std::vector<std::string>& actual,
                    const std::vector<std::string>& expected) {
  // A list of a different length never matches.
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) {
    const std::string& want = expected[i];
    // An expected line ending in '*' is a prefix: "Caminho: *" matches "Caminho: C:\x" but not
    // "Caminho: " alone.
    same = !want.empty() && want.back() == '*'
               ? actual[i].size() > want.size() - 1 &&
                     actual[i].compare(0, want.size() - 1, want, 0, want.size() - 1) == 0
               : actual[i] == want;
  }
  EXPECT_TRUE(same) << ::testing::PrintToString(actual) << "\nexpected\n"
                    << ::testing::PrintToString(expected);
}

std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info) {
  return BackendName(info.param);
}

std::string InvoiceKey(int number) {
  std::string digits = std::to_string(number);
  // 25 fixed digits plus the number padded with zeros to 19 make 44 digits: InvoiceKey(101) ends
  // in sixteen zeros and 101.
  return "3522051234567800019065001" + std::string(19 - digits.size(), '0') + digits;
}

std::string InvoiceDocument(int number, bool with_id) {
  std::string document =
      WrappedInvoice(kEmitterDigits, std::to_string(number), "NFe" + InvoiceKey(number));
  if (!with_id) {
    const std::string id = " Id=\"NFe" + InvoiceKey(number) + "\"";
    document.erase(document.find(id), id.size());
  }
  return document;
}

std::string PostedMember(const std::string& body, const std::string& name) {
  const std::string opening = "\"" + name + "\":\"";
  const std::size_t at = body.find(opening);
  if (at == std::string::npos) return std::string();
  const std::size_t begin = at + opening.size();
  // Takes the text up to the next quote; for example, {"nf_id":"NFe35..."} gives "NFe35...".
  return body.substr(begin, body.find('"', begin) - begin);
}

std::string PostedInvoiceId(const std::string& body) {
  return PostedMember(body, "nf_id");
}

}  // namespace quorbin::testing
