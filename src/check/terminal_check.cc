/*
 * Runs a read-only diagnosis of the terminal and returns it as "label: value" lines plus a
 * verdict. Check walks its sections in a fixed order; each section appends its lines, catches its
 * own exceptions as a "failed" line, and the ones that bear on uploading return a bool that Run
 * ANDs into the verdict. The order matters: Settings stores offline_ before PendingRows reads it,
 * and Database opens the session in the setup's connection that LoginValues and PendingRows then
 * query. CheckThisTerminal fills the setup from the running platform.
 */
#include "check/terminal_check.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "api/api_client.h"
#include "api/http_client.h"
#include "api/http_url.h"
#include "check/log_summary.h"
#include "identity/quorbin_guid.h"
#include "platform/drive_paths.h"
#include "platform/executable.h"
#include "platform/file_ops.h"
#include "platform/process_rights.h"
#include "platform/shared_library.h"
#include "platform/single_instance.h"
#include "platform/tcp_socket.h"
#include "store/connect_pos_database.h"
#include "store/firebird_client_search.h"
#include "store/firebird_session.h"
#include "store/login_fields.h"
#include "store/odbc_driver_manager.h"
#include "support/activity_log.h"
#include "support/paths.h"
#include "support/settings.h"
#include "support/translation.h"
#include "support/version.h"
#include "sync/closing_phase.h"
#include "sync/invoice_location.h"
#include "sync/invoice_phase.h"
#include "sync/invoice_row_reader.h"

namespace quorbin {
namespace {

// For example, a kProcessBits of 64 gives the translated "64-bit".
std::string Bits() {
  return TrFormat("%1-bit", {std::to_string(platform::kProcessBits)});
}

std::string YesNo(bool value) {
  return value ? Tr("yes") : Tr("no");
}

std::string Failed(const std::exception& failure) {
  return TrFormat("failed: %1", {failure.what()});
}

// The error_code overload makes a missing or unreachable path read as false instead of throwing.
bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Builds the report line by line and keeps what the verdict needs.
class Check {
 public:
  explicit Check(const CheckSetup& setup) : s_(setup) {}

  // The writable folder, ODBC list, other-agent and log lines are informative only and never enter
  // the verdict. The && before LoginValues and PendingRows keeps them from querying a session that
  // did not open.
  CheckReport Run() {
    Files();
    const std::string base_url = Settings();
    const bool program = PosProgram();
    OdbcDrivers();
    const bool database = Database();
    const bool login = database && LoginValues();
    const bool fingerprint = Fingerprint();
    const bool pending = database && PendingRows();
    const bool api = ApiHost(base_url);
    Line(Tr("another agent running"), YesNo(platform::IsSingleInstanceHeld(s_.lock_name)));
    Log();
    report_.uploads_can_proceed = program && database && login && fingerprint && pending && api;
    Line(Tr("uploads can proceed"), YesNo(report_.uploads_can_proceed));
    // report_ is moved out, so a Check yields its report once; CheckTerminal uses a temporary for
    // exactly one Run.
    return std::move(report_);
  }

 private:
  void Line(const std::string& label, const std::string& value) {
    report_.lines.push_back(label + ": " + value);
  }

  void Files() {
    const bool writable = platform::IsWritableFolder(s_.executable_directory);
    const std::string directory = Utf8FromPath(s_.executable_directory);
    Line(Tr("executable directory"), writable ? TrFormat("%1 (writable)", {directory})
                                              : TrFormat("%1 (NOT writable)", {directory}));
    // The elevation line appears only when the process runs elevated.
    if (s_.elevated) {
      Line(Tr("elevated"),
           Tr("yes: the agent's fingerprint, rights and log are those of the user that runs it; "
              "run the check as that user, not elevated"));
    }
    Line(Tr("version"), kSyncVersion);
    Line(Tr("agent bitness"),
         TrFormat("%1 (it loads %1 database clients and ODBC drivers only)", {Bits()}));
  }

  // sync.ini as the agent reads it; returns the API address start-up selects.
  std::string Settings() {
    // These defaults apply when sync.ini or the key is absent: DEBUG off, OFFLINE on. The OFFLINE
    // value picks the pending-invoice statement later.
    const bool debug = ReadSettingBool(s_.settings_file, "MAIN", "DEBUG", false);
    const bool offline = ReadSettingBool(s_.settings_file, "MAIN", "OFFLINE", true);
    offline_ = offline;
    const std::string file = Utf8FromPath(s_.settings_file);
    Line("sync.ini", (IsFile(s_.settings_file) ? file : TrFormat("%1 (absent)", {file})) +
                         ", DEBUG=" + (debug ? "1" : "0") + ", OFFLINE=" + (offline ? "1" : "0"));
    // The address is returned so that ApiHost probes the same host the agent would use with this
    // DEBUG value.
    const std::string base_url = SelectedBaseUrl(debug);
    Line(Tr("API address"), base_url);
    return base_url;
  }

  bool PosProgram() {
    const bool installed = IsFile(s_.pos_program);
    const std::string program = Utf8FromPath(s_.pos_program);
    Line(Tr("point-of-sale program"), installed ? TrFormat("%1 (found)", {program})
                                                : TrFormat("%1 (NOT found: no login)", {program}));
    return installed;
  }

  // The drivers this agent's driver manager reports: only those of its own width.
  void OdbcDrivers() {
    const std::string label = TrFormat("ODBC drivers (%1)", {Bits()});
    try {
      const std::vector<std::string> drivers = InstalledOdbcDrivers(TheDriverManager());
      std::string list;
      for (const std::string& driver : drivers) list += (list.empty() ? "" : ", ") + driver;
      Line(label, list.empty() ? Tr("none") : list);
    } catch (const std::exception& failure) {
      Line(label, Failed(failure));
    }
  }

  // Driver id "FB" is labeled as Firebird with its attach target; any other id is labeled as SQL
  // Server with its Server and Database values.
  static std::string ProfileName(const ConnectionProfile& profile) {
    if (profile.DriverId() == "FB") return "Firebird " + FirebirdAttachTarget(profile);
    return "SQL Server " + profile.Get("Server") + " " + profile.Get("Database");
  }

  // The connection chain, each profile tried in order; the profiles after the one
  // that opened are not tried.
  bool Database() {
    std::vector<std::string> results;
    bool opened = true;
    try {
      // The callback runs once per profile tried, in order, with an empty failure for the one that
      // opened. Thus results[i] belongs to profiles[i], and profiles past results.size() print as
      // not tried. Results gathered before a throw are still printed.
      OpenPosDatabase(s_.fbconn, [&](const ConnectionProfile&, const std::string& failure) {
        results.push_back(failure.empty() ? TrFormat("opened with %1", {s_.fbconn.ClientName()})
                                          : TrFormat("failed: %1", {failure}));
      });
    } catch (const std::exception&) {
      opened = false;
    }
    const auto& profiles = PosConnectionProfiles();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      Line(TrFormat("database %1", {ProfileName(profiles[i])}),
           i < results.size() ? results[i] : Tr("not tried"));
    }
    // It runs whether or not the database opened, and prints nothing when the Firebird client was
    // never sought.
    FirebirdClientLibrary();
    if (opened) WaitLimit();
    return opened;
  }

  // When the Firebird profile was tried: the file loaded and its width, and each
  // place tried before it and why it gave nothing; when none loaded, what to do.
  void FirebirdClientLibrary() {
    using Outcome = LibraryAttempt::Outcome;
    const std::vector<LibraryAttempt> attempts = FirebirdClientAttempts();
    if (attempts.empty()) return;
    const std::string label = Tr("Firebird client library");
    // Only the last attempt can be the loaded one; the earlier ones are the places that failed
    // before it.
    const bool loaded = attempts.back().outcome == Outcome::kLoaded;
    if (!loaded) {
      Line(label,
           TrFormat("NONE loads: %1",
                    {FirebirdClientAdvice(attempts, platform::FirebirdClientNames().front())}));
    } else {
      const std::string file = attempts.back().file + " (" + Bits() + ")";
      Line(label, attempts.size() > 1 ? TrFormat("%1; not used before it:", {file}) : file);
    }
    // Each attempt that did not load is listed indented under the summary line, with its candidate
    // and reason.
    for (const LibraryAttempt& attempt : attempts) {
      if (attempt.outcome == Outcome::kLoaded) continue;
      report_.lines.push_back("  " + attempt.candidate + ": " + attempt.reason);
    }
  }

  // How long a statement of the open session may wait for a lock.
  void WaitLimit() {
    const StatementWaitLimit limit = s_.fbconn.WaitLimit();
    // An empty name means there is no limit to report, so no line is written.
    if (limit.name.empty()) return;
    // A positive limit shows as, for example, "30 s"; zero or less is reported as a limit the
    // driver did not take.
    Line(limit.name,
         limit.seconds > 0
             ? std::to_string(limit.seconds) + " s"
             : Tr("not taken by the driver (a lock waits as long as the database lets it)"));
  }

  bool LoginValues() {
    try {
      const LoginFields fields = ReadLoginFields(s_.fbconn.fbquery());
      // The query is closed so that PendingRows can reuse the same query object for its
      // statements.
      s_.fbconn.fbquery().Close();
      Line(Tr("emitter CNPJ"), fields.cnpj);
      Line(Tr("series"), fields.serie);
      return true;
    } catch (const std::exception& failure) {
      Line(Tr("emitter CNPJ and series"), Failed(failure));
      return false;
    }
  }

  bool Fingerprint() {
    try {
      Line(Tr("fingerprint"), s_.fingerprint());
      return true;
    } catch (const std::exception& failure) {
      Line(Tr("fingerprint"), Failed(failure));
      return false;
    }
  }

  // Counts the rows the next pass would select, and looks for the files of the
  // newest invoices at their direct path.
  bool PendingRows() {
    // Each statement has its own try, so a failed closings count still lets the invoice count run.
    // The result is true only when both ran; a count of zero still counts as ran.
    bool ran = true;
    Query& fbquery = s_.fbconn.fbquery();
    try {
      RunStatement(fbquery, kPendingClosings);
      std::size_t closings = 0;
      for (; !fbquery.AtEnd(); fbquery.Next()) ++closings;
      fbquery.Close();
      Line(Tr("pending closings"), std::to_string(closings));
    } catch (const std::exception& failure) {
      Line(Tr("pending closings"), Failed(failure));
      ran = false;
    }
    try {
      RunStatement(fbquery, PendingInvoicesStatement(offline_));
      std::size_t invoices = 0;
      std::vector<std::string> files;
      // Every row is counted, but only the first kCheckedInvoiceFiles rows get a file line. Those
      // lines follow the count line.
      for (; !fbquery.AtEnd(); fbquery.Next(), ++invoices) {
        if (invoices < kCheckedInvoiceFiles) files.push_back(InvoiceFileLine(fbquery));
      }
      fbquery.Close();
      Line(Tr("pending invoices"), std::to_string(invoices));
      for (const std::string& line : files) report_.lines.push_back(line);
    } catch (const std::exception& failure) {
      Line(Tr("pending invoices"), Failed(failure));
      ran = false;
    }
    return ran;
  }

  static std::string InvoiceFileLine(const Query& fbquery) {
    const InvoiceRow row = ReadInvoiceRow(fbquery);
    const std::string label = TrFormat("invoice %1", {row.nfce_num_text.value()});
    try {
      // A failure to build the path is reported on that invoice's line alone; the other rows and
      // the count carry on.
      const std::string path = DirectInvoicePath(row);
      const bool found = IsFile(PathFromUtf8(path));
      return label + ": " +
             (found ? TrFormat("file found at %1", {path})
                    : TrFormat("file NOT at the direct path %1", {path}));
    } catch (const std::exception& failure) {
      return label + ": " + Failed(failure);
    }
  }

  // Resolves the host and opens a TCP connection within the connect time-out,
  // then closes it without a byte sent.
  bool ApiHost(const std::string& base_url) {
    const std::string label = Tr("API host");
    try {
      const HttpUrl url = SplitHttpUrl(base_url);
      const std::string name = url.host + ":" + std::to_string(url.port);
      std::uint32_t address = 0;
      // The name lookup and the connection share the connect time-out.
      const auto started = std::chrono::steady_clock::now();
      if (const auto error = platform::ResolveIpv4(url.host, address, s_.connect_timeout)) {
        Line(label, TrFormat("%1 does NOT resolve: %2", {name, error->description}));
        return false;
      }
      const auto left = s_.connect_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - started);
      platform::TcpSocket socket;
      if (const auto error =
              socket.Connect(address, url.port, std::max(left, std::chrono::milliseconds(1)))) {
        Line(label,
             TrFormat("%1 resolves, connection NOT accepted: %2", {name, error->description}));
        return false;
      }
      // The socket is closed without sending anything, so the API host sees no request.
      socket.Close();
      Line(label, TrFormat("%1 resolves and accepts a connection", {name}));
      return true;
    } catch (const std::exception& failure) {
      Line(label, Failed(failure));
      return false;
    }
  }

  void Log() {
    try {
      // A log that cannot be read gives one line naming its path and the error. It never affects
      // the verdict.
      const LogSummary summary = ReadLogSummary(s_.log_file);
      Line(Tr("last pass started"), summary.last_pass_start.value_or(Tr("none in the log")));
      Line(Tr("last closing or invoice sent"), summary.last_sent.value_or(Tr("none in the log")));
      Line(Tr("refusals since then"), std::to_string(summary.refusals.size()));
      for (const std::string& refusal : summary.refusals) report_.lines.push_back("  " + refusal);
    } catch (const std::exception& failure) {
      Line(Tr("log"),
           TrFormat("%1 cannot be read: %2", {Utf8FromPath(s_.log_file), failure.what()}));
    }
  }

  // The setup is held by reference, so it must outlive the Check; CheckTerminal's temporary ends
  // within the call.
  const CheckSetup& s_;
  CheckReport report_;
  // The default matches Settings' default for OFFLINE, and Settings overwrites it before
  // PendingRows runs.
  bool offline_ = true;
};

}  // namespace

CheckReport CheckTerminal(const CheckSetup& setup) {
  return Check(setup).Run();
}

CheckReport CheckThisTerminal() {
  // The session the check opens lives in this local connection and ends when the function returns.
  PosConnection fbconn;
  const CheckSetup setup{.fbconn = fbconn,
                         .fingerprint = [] { return TUQuorbinGUID().RETORNARGUID(); },
                         .executable_directory = platform::ExecutableDirectory(),
                         .settings_file = SettingsFilePath(),
                         .log_file = ActivityLog::DefaultPath(),
                         .pos_program = platform::ResolveDrivePath(kPosProgram),
                         .lock_name = platform::SingleInstanceName(),
                         .connect_timeout = HttpLimits{}.connect_timeout,
                         .elevated = platform::RunsElevated()};
  return CheckTerminal(setup);
}

}  // namespace quorbin
