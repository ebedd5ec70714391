/*
 * Attaches to a Firebird server through the loaded client and serves the agent's DatabaseSession
 * calls over that attachment. OpenFirebirdSession builds the attach parameters, attaches to
 * server:database and wraps the handle in a FirebirdSession, which detaches when destroyed. Run,
 * RowKey and UpdateRow each go through InTransaction, which starts a transaction, runs the work,
 * commits or rolls back, and turns client errors into ConnectionLost or DatabaseFailure. Once an
 * attachment is seen to be lost, every later call fails at once. Statement wraps a prepared
 * statement inside one transaction, and Select describes, executes and fetches it, reading blobs
 * as rows arrive.
 */
#include "store/firebird_session.h"

#include <string>
#include <vector>

#include "platform/drive_paths.h"
#include "platform/shared_library.h"
#include "platform/termination_signals.h"
#include "store/firebird_client_library.h"
#include "store/firebird_values.h"
#include "support/translation.h"

namespace quorbin {
namespace {

// Read committed, seeing the latest committed versions, waiting a bounded time
// for locks.
std::vector<char> TransactionParameters() {
  const unsigned timeout = kFirebirdLockTimeoutSeconds;
  // The time-out follows its length byte as 4 little-endian bytes; 10 seconds, for example, is 4,
  // 10, 0, 0, 0.
  return {isc_tpb_version3,
          isc_tpb_write,
          isc_tpb_read_committed,
          isc_tpb_rec_version,
          isc_tpb_wait,
          isc_tpb_lock_timeout,
          4,
          static_cast<char>(timeout & 0xFF),
          static_cast<char>((timeout >> 8) & 0xFF),
          static_cast<char>((timeout >> 16) & 0xFF),
          static_cast<char>((timeout >> 24) & 0xFF)};
}

// Each item is a tag, one length byte, then the text; "user" becomes the tag, 4, then u, s, e, r.
void AppendItem(std::vector<char>& block, char item, const std::string& text) {
  block.push_back(item);
  block.push_back(static_cast<char>(text.size()));
  block.insert(block.end(), text.begin(), text.end());
}

std::vector<char> AttachParameters(const ConnectionProfile& profile, bool has_own_providers) {
  std::vector<char> dpb{isc_dpb_version1};
  AppendItem(dpb, isc_dpb_user_name, profile.Get("User_Name"));
  AppendItem(dpb, isc_dpb_password, profile.Get("Password"));
  // The SQL dialect as an item of one byte.
  dpb.insert(dpb.end(), {isc_dpb_sql_dialect, 1, SQL_DIALECT_V6});
  // The target is always the server over TCP: keep a 3.0 or later client from
  // loading its embedded engine, whose teardown at process exit crashes. Older
  // clients have no such engine and would pass the item on to the server.
  if (has_own_providers) AppendItem(dpb, isc_dpb_config, "Providers=Remote");
  return dpb;
}

// The status vector of one call, raised when the call failed.
struct Status {
  ISC_STATUS_ARRAY vector = {};
  // A status vector starts with 1 followed by an error code; only a non-zero code there counts as
  // a failure, and a zero code means success.
  bool Failed() const { return vector[0] == 1 && vector[1] != 0; }
};

// A failed client call, raised out of the session's transaction boundary.
struct ClientError {
  // A copy of the whole vector, because the Status it came from lives in the frame of the failing
  // call, which the exception leaves.
  std::vector<ISC_STATUS> status;
};

// Owns one attachment. client_ refers to the client loaded for the life of the process, so it
// outlives the session.
class FirebirdSession : public DatabaseSession {
 public:
  FirebirdSession(const FirebirdClient& client, isc_db_handle attachment)
      : client_(client), attachment_(attachment) {}
  ~FirebirdSession() override;

  void Run(const std::string& statement, RowSink& rows) override;
  std::vector<std::string> RowKey(const std::string& table) override;
  std::int64_t UpdateRow(const RowUpdate& update) override;
  // Nothing to do, because InTransaction commits or rolls back each call's own transaction.
  void Commit() override {}
  // The file loaded; a process loads only libraries of its own width.
  std::string ClientName() const override {
    return TrFormat(
        "Firebird client %1 (%2)",
        {client_.library_path, TrFormat("%1-bit", {std::to_string(platform::kProcessBits)})});
  }
  // A server that refused the parameter would fail every transaction.
  StatementWaitLimit WaitLimit() const override {
    return {Tr("lock time-out"), kFirebirdLockTimeoutSeconds};
  }

 private:
  // A prepared statement, dropped at the end of the scope.
  class Statement;

  // Raises a failed call as ClientError.
  void Check(const Status& status) const;
  // Runs `work` with a new transaction, commits when `work` says so (rolls back
  // otherwise, and whenever an exception leaves it) and turns the client's errors
  // into failures. A lost attachment is given up here and never used again.
  template <typename Work>
  auto InTransaction(Work work);

  void Select(isc_tr_handle& transaction, const std::string& sql,
              const std::vector<ColumnAssignment>& parameters, RowSink& rows);
  std::string ReadBlob(isc_tr_handle& transaction, const ISC_QUAD& id);
  std::vector<std::string> UniqueKey(isc_tr_handle& transaction, const std::string& table,
                                     const std::string& sql);

  const FirebirdClient& client_;
  isc_db_handle attachment_;
  // Set when a status vector reports the attachment gone. From then on InTransaction throws
  // ConnectionLost before it touches the handle.
  bool lost_ = false;
};

// Allocates a handle on the session's attachment and prepares sql in the given transaction. A
// failed prepare frees the handle before raising, because the destructor does not run for a
// constructor that throws.
class FirebirdSession::Statement {
 public:
  Statement(FirebirdSession& session, isc_tr_handle& transaction, const std::string& sql)
      : session_(session) {
    Status status;
    session_.client_.allocate_statement(status.vector, &session_.attachment_, &handle_);
    // A failed allocation raises here, before prepare is called.
    session_.Check(status);
    session_.client_.prepare(status.vector, &transaction, &handle_, 0, sql.c_str(), SQL_DIALECT_V6,
                             nullptr);
    if (status.Failed()) {
      // A separate vector, so the free's own status cannot overwrite the prepare's error.
      Status quiet;
      session_.client_.free_statement(quiet.vector, &handle_, DSQL_drop);
      session_.Check(status);
    }
  }
  ~Statement() {
    Status status;
    // The drop's status is not checked, because a destructor must not raise.
    session_.client_.free_statement(status.vector, &handle_, DSQL_drop);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  isc_stmt_handle& handle() { return handle_; }

  // The value of information item `item` (a statement type, a row count).
  std::int64_t Info(char item, char sub_item = 0) {
    Status status;
    char request[] = {item};
    char buffer[128] = {};
    session_.client_.sql_info(status.vector, &handle_, sizeof request, request, sizeof buffer,
                              buffer);
    session_.Check(status);
    // Reads little-endian: bytes 0x05 0x01 read with length 2 give 0x0105, which is 261.
    auto number = [&](int at, int length) {
      std::int64_t value = 0;
      for (int i = length - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(buffer[at + i]);
      }
      return value;
    };
    if (buffer[0] != item) return -1;
    const int length = static_cast<int>(number(1, 2));
    if (sub_item == 0) return number(3, length);
    // Counts: pairs of (kind, length, value) inside the item.
    for (int at = 3; at < 3 + length && buffer[at] != isc_info_end;) {
      const int value_length = static_cast<int>(number(at + 1, 2));
      if (buffer[at] == sub_item) return number(at + 3, value_length);
      at += 3 + value_length;
    }
    return 0;
  }

 private:
  FirebirdSession& session_;
  isc_stmt_handle handle_ = 0;
};

FirebirdSession::~FirebirdSession() {
  // A zero handle means there is no attachment to detach.
  if (!attachment_) return;
  Status status;
  client_.detach_database(status.vector, &attachment_);
}

void FirebirdSession::Check(const Status& status) const {
  if (!status.Failed()) return;
  std::vector<ISC_STATUS> copy(std::begin(status.vector), std::end(status.vector));
  throw ClientError{std::move(copy)};
}

template <typename Work>
auto FirebirdSession::InTransaction(Work work) {
  // Checked before every transaction, so a lost attachment is never handed to the client again.
  if (lost_) throw ConnectionLost("Firebird connection lost");
  isc_tr_handle transaction = 0;
  try {
    const auto parameters = TransactionParameters();
    Status status;
    client_.start_transaction(status.vector, &transaction, 1, &attachment_,
                              static_cast<unsigned short>(parameters.size()), parameters.data());
    Check(status);
    bool keep = true;
    // work may set keep to false to have its changes rolled back instead of committed; its return
    // value passes through either way.
    auto result = work(transaction, keep);
    if (keep) {
      client_.commit_transaction(status.vector, &transaction);
    } else {
      client_.rollback_transaction(status.vector, &transaction);
    }
    // One check covers the commit or rollback. A failed commit goes to the handler below, which
    // rolls back if the handle is still set.
    Check(status);
    return result;
  } catch (const ClientError& error) {
    // On a lost attachment no rollback is tried; lost_ makes every later call fail at once.
    if (SaysConnectionLost(error.status.data())) {
      lost_ = true;
    } else if (transaction) {
      Status quiet;
      client_.rollback_transaction(quiet.vector, &transaction);
    }
    // RaiseFirebirdStatus never returns, so this branch always ends in ConnectionLost or
    // DatabaseFailure.
    RaiseFirebirdStatus(client_, error.status.data());
  } catch (...) {
    // Anything else that leaves the work (a value that cannot be converted, memory
    // running out) ends the transaction too: one left open would hold back the
    // server's garbage collection for as long as the attachment lives.
    if (transaction) {
      Status quiet;
      client_.rollback_transaction(quiet.vector, &transaction);
    }
    throw;
  }
}

// Reads the whole blob into a string, up to 32 KiB at a time.
std::string FirebirdSession::ReadBlob(isc_tr_handle& transaction, const ISC_QUAD& id) {
  isc_blob_handle blob = 0;
  ISC_QUAD blob_id = id;
  Status status;
  client_.open_blob(status.vector, &attachment_, &transaction, &blob, &blob_id, 0, nullptr);
  Check(status);
  std::string bytes;
  char segment[32768];
  for (;;) {
    unsigned short length = 0;
    const ISC_STATUS result =
        client_.get_segment(status.vector, &blob, &length, sizeof segment, segment);
    // isc_segment marks a read that filled the buffer before the segment ended, so it is kept and
    // reading goes on; any other non-zero result ends the loop.
    if (result != 0 && result != isc_segment) break;
    bytes.append(segment, length);
  }
  // The end of the blob arrives as an error code in the status vector. Only that code counts as
  // normal completion, and any other error is raised after the blob is closed.
  const bool ended = status.vector[1] == isc_segstr_eof;
  Status closing;
  // Closed with its own vector, so the read's error is not overwritten before it is raised.
  client_.close_blob(closing.vector, &blob);
  if (!ended) Check(status);
  return bytes;
}

// Runs any statement, but only a select is described and fetched; any other statement is executed
// and sends no rows to the sink.
void FirebirdSession::Select(isc_tr_handle& transaction, const std::string& sql,
                             const std::vector<ColumnAssignment>& parameters, RowSink& rows) {
  Statement statement(*this, transaction, sql);
  const FirebirdParameters input(parameters);
  // No parameters means no input descriptor at all.
  XSQLDA* in = parameters.empty() ? nullptr : input.sqlda();
  Status status;
  const std::int64_t type = statement.Info(isc_info_sql_stmt_type);
  if (type != isc_info_sql_stmt_select && type != isc_info_sql_stmt_select_for_upd) {
    client_.execute(status.vector, &transaction, &statement.handle(), SQL_DIALECT_V6, in);
    Check(status);
    return;
  }
  // Described first with room for one column. If the statement has more, sqld gives the count and
  // it is described again with room for all: a select of 5 columns gives sqld 5 > sqln 1, so
  // Sqlda(5) is described.
  Sqlda out(1);
  client_.describe(status.vector, &statement.handle(), SQL_DIALECT_V6, out.get());
  Check(status);
  const short count = out.get()->sqld;
  if (count > out.get()->sqln) {
    out = Sqlda(count);
    client_.describe(status.vector, &statement.handle(), SQL_DIALECT_V6, out.get());
    Check(status);
  }
  std::vector<FirebirdColumn> columns;
  columns.reserve(static_cast<std::size_t>(count));
  std::vector<ResultColumn> described;
  for (short i = 0; i < count; ++i) {
    columns.emplace_back(out.var(i));
    described.push_back(columns.back().description());
  }
  // Columns go to the sink before execute, so the sink knows the shape even of a select that
  // returns no rows.
  rows.Columns(std::move(described));
  client_.execute(status.vector, &transaction, &statement.handle(), SQL_DIALECT_V6, in);
  Check(status);
  // Blobs are read in the same transaction, while their row is being fetched.
  const BlobReader read_blob = [&](const ISC_QUAD& id) { return ReadBlob(transaction, id); };
  // One row buffer is reused for every fetch; each value is overwritten before the row is passed
  // on.
  std::vector<ColumnValue> row(columns.size());
  for (;;) {
    const ISC_STATUS fetched =
        client_.fetch(status.vector, &statement.handle(), SQL_DIALECT_V6, out.get());
    // 100 is the client's end-of-cursor result, not an error, so it is tested before Check.
    if (fetched == 100) break;
    Check(status);
    for (std::size_t i = 0; i < columns.size(); ++i) row[i] = columns[i].Read(read_blob);
    rows.Row(row);
  }
}

void FirebirdSession::Run(const std::string& statement, RowSink& rows) {
  // Always commits, so a statement run here is kept once it succeeds.
  InTransaction([&](isc_tr_handle& transaction, bool&) {
    Select(transaction, statement, {}, rows);
    return true;
  });
}

// The table name as a Unicode variable-length text parameter, bound to the ? of the key queries.
ColumnAssignment NameParameter(const std::string& name) {
  ColumnAssignment parameter;
  parameter.column.unicode = true;
  parameter.value.kind = ColumnValue::Kind::kVariableText;
  parameter.value.text = name;
  return parameter;
}

// Takes the columns of the first index in the result only: rows come ordered by index, and reading
// stops at the first row of another index. For the unique-key query, ordered by segment count,
// that is the index with the fewest columns.
std::vector<std::string> FirebirdSession::UniqueKey(isc_tr_handle& transaction,
                                                    const std::string& table,
                                                    const std::string& sql) {
  ResultSet result;
  Select(transaction, sql, {NameParameter(table)}, result);
  std::vector<std::string> columns;
  std::string index;
  for (const auto& row : result.rows) {
    const std::string row_index = row[0].AsString();
    if (!index.empty() && row_index != index) break;
    index = row_index;
    columns.push_back(row[1].AsString());
  }
  return columns;
}

std::vector<std::string> FirebirdSession::RowKey(const std::string& table) {
  static const std::string kPrimaryKey =
      "SELECT s.RDB$INDEX_NAME, s.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS c "
      "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
      "WHERE c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND c.RDB$RELATION_NAME = ? "
      "ORDER BY s.RDB$FIELD_POSITION";
  // Active unique indices (those of unique constraints among them) made of
  // columns alone, every one of them declared (or by its domain) not null.
  static const std::string kUniqueKey =
      "SELECT s.RDB$INDEX_NAME, s.RDB$FIELD_NAME FROM RDB$INDICES i "
      "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
      "WHERE i.RDB$RELATION_NAME = ? AND i.RDB$UNIQUE_FLAG = 1 "
      "AND COALESCE(i.RDB$INDEX_INACTIVE, 0) = 0 AND i.RDB$EXPRESSION_BLR IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS n "
      "JOIN RDB$RELATION_FIELDS r ON r.RDB$RELATION_NAME = i.RDB$RELATION_NAME "
      "AND r.RDB$FIELD_NAME = n.RDB$FIELD_NAME "
      "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
      "WHERE n.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
      "AND COALESCE(r.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) = 0) "
      "ORDER BY i.RDB$SEGMENT_COUNT, i.RDB$INDEX_NAME, s.RDB$FIELD_POSITION";
  // The primary key is preferred; only a table without one falls back to a unique index whose
  // columns are all not null.
  return InTransaction([&](isc_tr_handle& transaction, bool&) {
    std::vector<std::string> key = UniqueKey(transaction, table, kPrimaryKey);
    if (key.empty()) key = UniqueKey(transaction, table, kUniqueKey);
    return key;
  });
}

std::int64_t FirebirdSession::UpdateRow(const RowUpdate& update) {
  const std::string sql = UpdateStatementText(update);
  // Changed values come first and key values after them, so the statement's markers must be in
  // that order.
  std::vector<ColumnAssignment> values = update.changes;
  values.insert(values.end(), update.key.begin(), update.key.end());
  return InTransaction([&](isc_tr_handle& transaction, bool& keep) {
    Statement statement(*this, transaction, sql);
    const FirebirdParameters input(values);
    Status status;
    client_.execute(status.vector, &transaction, &statement.handle(), SQL_DIALECT_V6,
                    input.sqlda());
    Check(status);
    // The count of updated rows from the statement's record counts; it is 0 when the server
    // reports no update count.
    const std::int64_t changed = statement.Info(isc_info_sql_records, isc_info_req_update_count);
    // When UpdateCountAccepted rejects the count, the update is rolled back, but the count is
    // still returned.
    keep = UpdateCountAccepted(changed);
    return changed;
  });
}

}  // namespace

std::string FirebirdAttachTarget(const ConnectionProfile& profile) {
  // Server and path joined as server:path; Server srv and a Database that ResolveDrivePath returns
  // as D:\data\pos.fdb give srv:D:\data\pos.fdb.
  return profile.Get("Server") + ":" + platform::ResolveDrivePath(profile.Get("Database")).string();
}

std::unique_ptr<DatabaseSession> OpenFirebirdSession(const ConnectionProfile& profile) {
  const FirebirdClient& client = TheFirebirdClient();
  // The client takes SIGINT and SIGTERM over when it first connects; the agent
  // ends through its own event loop.
  struct Reclaim {
    // Runs on every way out of this function, including a failed attach that throws.
    ~Reclaim() { platform::ReclaimTerminationSignals(); }
  } reclaim;
  const std::vector<char> dpb = AttachParameters(profile, client.has_own_providers);
  const std::string target = FirebirdAttachTarget(profile);
  Status status;
  isc_db_handle attachment = 0;
  client.attach_database(status.vector, 0, target.c_str(), &attachment,
                         static_cast<short>(dpb.size()), dpb.data());
  // A failed attach is raised as DatabaseFailure with the client's message, never as
  // ConnectionLost, because no attachment exists yet to be lost.
  if (status.Failed()) throw DatabaseFailure(FirebirdMessage(client, status.vector));
  return std::make_unique<FirebirdSession>(client, attachment);
}

}  // namespace quorbin
