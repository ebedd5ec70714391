/*
 * Uploads each pending invoice row of `cupom`. UploadPendingInvoices walks the selected rows on
 * fbquery. HandleRow finds each row's file through the shared InvoiceLocator and either uploads it
 * or reports it missing. HandleRowFailure then decides whether a failed row is given up (marked
 * exported) or left pending. RowProgress carries how far a row got to that failure boundary.
 * lNotasComErro and the pass's emitter CNPJ belong to the pass and outlive the phase object.
 * std::bad_alloc is rethrown from the row to Run, which ends the phase.
 */
#include "sync/invoice_phase.h"

#include <exception>
#include <new>
#include <string>

#include "api/error_page.h"
#include "api/protocol_error.h"
#include "platform/folder_listing.h"
#include "support/paths.h"
#include "support/settings.h"
#include "sync/invoice_error_files.h"
#include "sync/invoice_payload.h"
#include "sync/invoice_row_reader.h"
#include "sync/xml_document.h"

namespace quorbin {
namespace {

constexpr const char* kAllPending = "select * from cupom where web_ex = 0 order by numero desc";
constexpr const char* kPendingOnline =
    "select * from cupom where web_ex = 0 and offline <> 2 order by nfce_num desc";
constexpr const char* kImportFailed = "Erro ao importar nota, será copiada para a pasta de erros.";

// An empty path is never a file; otherwise the answer is whether StampOfFile yields a stamp for
// the path.
bool IsFile(const std::string& path) {
  return !path.empty() && platform::StampOfFile(PathFromUtf8(path)).has_value();
}

// Memory that ran out says nothing of the file: it may load in the next pass.
bool ForWantOfResources(const std::exception& failure) {
  // True for an XML parser's resource failure or std::bad_alloc; HandleRowFailure then leaves the
  // row pending instead of giving it up.
  return dynamic_cast<const XmlResourceFailure*>(&failure) ||
         dynamic_cast<const std::bad_alloc*>(&failure);
}

// A row's failure in words: memory that ran out is named, not std::bad_alloc.
std::string FailureText(const std::exception& failure) {
  // Any other failure is logged with its what() text.
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return kOutOfMemoryText;
  return failure.what();
}

}  // namespace

const char* PendingInvoicesStatement(bool offline) {
  return offline ? kAllPending : kPendingOnline;
}

InvoicePhase::InvoicePhase(const SyncPassSetup& setup, InvoiceLocator& locator,
                           FailedNoteList& lNotasComErro, std::string& pass_emitter_cnpj)
    : setup_(setup),
      locator_(locator),
      lNotasComErro_(lNotasComErro),
      pass_emitter_cnpj_(pass_emitter_cnpj) {}

// Catches the std::bad_alloc that escapes a row (rethrown at the row boundary or from GiveUp) as
// well as one raised between rows.
PhaseEnd InvoicePhase::Run() {
  try {
    return UploadPendingInvoices();
  } catch (const std::bad_alloc&) {
    setup_.log.WriteLog(kInvoicesOutOfMemory);
    return PhaseEnd::kOutOfMemory;
  }
}

PhaseEnd InvoicePhase::UploadPendingInvoices() {
  // Made before any row so that CopyIntoErrorFolder has a target.
  CreateErrorFolder(setup_.error_folder);
  const bool offline = ReadSettingBool(setup_.settings_file, "MAIN", "OFFLINE", true);
  Query& fbquery = setup_.fbconn.fbquery();
  RunStatement(fbquery, PendingInvoicesStatement(offline));
  // The loop leaves early only for an end request, a lost connection or a rethrown std::bad_alloc;
  // a failure of AtEnd or Next propagates out of the phase.
  while (!fbquery.AtEnd()) {
    // Trimming runs pending events, so an end request raised by one of them is seen on the next
    // line, before this row is touched.
    TrimWorkingSet(setup_.pump);
    if (setup_.EndRequested()) return PhaseEnd::kEndRequested;
    RowProgress progress;
    try {
      HandleRow(fbquery, progress);
    } catch (const ConnectionLost& failure) {
      progress.database_lost = true;
      HandleRowFailure(fbquery, progress, failure);
    } catch (const std::bad_alloc& failure) {
      // The row stays pending (ForWantOfResources); the phase ends with it.
      HandleRowFailure(fbquery, progress, failure);
      throw;
    } catch (const std::exception& failure) {
      HandleRowFailure(fbquery, progress, failure);
    }
    // Also set by GiveUp when the give-up met a lost connection, even though no exception reached
    // this loop.
    if (progress.database_lost) {
      setup_.log.WriteLog(kDatabaseLost);
      return PhaseEnd::kDatabaseLost;
    }
    // Only rows that located a path pause; a row whose search found nothing moves straight on.
    if (!progress.path.empty()) setup_.pump.Sleep(kInvoicePauseMs);
    fbquery.Next();
  }
  return PhaseEnd::kAllRows;
}

void InvoicePhase::HandleRow(Query& fbquery, RowProgress& progress) {
  const InvoiceRow row = ReadInvoiceRow(fbquery);
  try {
    // The search runs even for numbers already in lNotasComErro, so pass_emitter_cnpj_ is still
    // set from the emitter.
    progress.path = locator_.LocateInvoiceFile(row, pass_emitter_cnpj_);
  } catch (const DatabaseFailure&) {
    // A database failure here says nothing about the file, so HandleRowFailure must not give the
    // row up.
    progress.location_unanswered = true;
    throw;
  }
  // A listed number is neither uploaded nor marked: the row stays pending for as long as the list
  // holds it.
  if (lNotasComErro_.Contains(row.nfce_num.value())) return;
  if (IsFile(progress.path)) {
    UploadRow(fbquery, row, progress);
  } else {
    ReportMissingFile(fbquery, row, progress);
  }
}

void InvoicePhase::UploadRow(Query& fbquery, const InvoiceRow& row, RowProgress& progress) {
  ApiClient& api = setup_.api;
  const std::string body =
      BuildInvoicePayload(row, PathFromUtf8(progress.path), pass_emitter_cnpj_);
  // Set before posting, so any failure from here on leaves the row pending rather than giving it
  // up.
  progress.posted = true;
  try {
    api.PrepareJsonRequest(true);
    api.Post(api.BaseUrl() + std::string(kInvoiceEndpoint), body);
  } catch (const ProtocolError& error) {
    // After a refusal, control falls through to the status check below, which decides whether the
    // row is marked.
    lNotasComErro_.Append(row.nfce_num.value());
    setup_.log.WriteLog(ProtocolErrorLogLine(error));
    WriteErrorPage(ErrorPagePath(row.nfce_num_text.value()), error.ErrorMessage());
  }
  const std::string prefix = "Nota numero " + row.nfce_num_text.value();
  // Only a 200 marks the row exported; the log line for cancelado = 1 differs, but the marking is
  // the same.
  if (api.ResponseCode() == 200) {
    const bool cancelled = row.cancelado.value() == 1;
    setup_.log.WriteLog(prefix + (cancelled ? " cancelada no servidor." : " enviada."));
    MarkExported(fbquery, setup_.fbconn);
  } else {
    lNotasComErro_.Append(row.nfce_num.value());
    setup_.log.WriteLog(prefix +
                        " Erro: " + Utf8FromPath(ErrorPagePath(row.nfce_num_text.value())));
  }
}

void InvoicePhase::ReportMissingFile(Query& fbquery, const InvoiceRow& row, RowProgress& progress) {
  const std::string line =
      "Arquivo não encontrado: " + progress.path + ". Numero da nota: " + row.nfce_num_text.value();
  // A contingency invoice may still be written later, so it waits; any other missing file is given
  // up.
  if (row.offline.value() == 1) {
    setup_.log.WriteLog(line + ". Talvez algum problema com a contingência? Irei aguardar.");
  } else {
    setup_.log.WriteLog(line + ". A nota não será enviada.");
    GiveUp(fbquery, progress);
  }
}

void InvoicePhase::HandleRowFailure(Query& fbquery, RowProgress& progress,
                                    const std::exception& failure) {
  // A row update that failed is dropped, so that moving on does not post it again
  // and a row whose update keeps failing cannot end every pass.
  fbquery.Cancel();
  // The row is given up only when nothing was posted, the locator got an answer, the connection
  // survived and the failure was not for want of memory or XML parser resources.
  if (!progress.posted && !progress.location_unanswered && !progress.database_lost &&
      !ForWantOfResources(failure)) {
    setup_.log.WriteLog("Arquivo não saudável, não tentará ser enviado novamente.");
    GiveUp(fbquery, progress);
  }
  setup_.log.WriteLog(std::string(kImportFailed) + FailureText(failure));
  // The copy happens whether or not the row was given up.
  CopyIntoErrorFolder(progress.path, setup_.error_folder);
}

void InvoicePhase::GiveUp(Query& fbquery, RowProgress& progress) {
  try {
    MarkExported(fbquery, setup_.fbconn);
  } catch (const ConnectionLost& failure) {
    progress.database_lost = true;
    ReportGiveUpFailure(fbquery, failure);
  } catch (const std::bad_alloc&) {
    // The pending update is dropped before the failure leaves the row's handling, as
    // HandleRowFailure does for other failures.
    fbquery.Cancel();  // memory that ran out ends the phase, not only the give-up
    throw;
  } catch (const std::exception& failure) {
    ReportGiveUpFailure(fbquery, failure);
  }
}

void InvoicePhase::ReportGiveUpFailure(Query& fbquery, const std::exception& failure) {
  fbquery.Cancel();
  setup_.log.WriteLog(std::string(kImportFailed) + failure.what());
}

std::filesystem::path InvoicePhase::ErrorPagePath(const std::string& number_text) const {
  // The page name depends on the clock, so each call can yield a different name for the same
  // number.
  return setup_.error_folder / InvoiceErrorPageName(number_text, setup_.clock.Now());
}

}  // namespace quorbin
