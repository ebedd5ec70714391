/*
 * Finds the XML file of an invoice row. It tries first the path the row names directly, and when
 * that file is missing it searches four NFC-e folders by emitter CNPJ and padded invoice number.
 * Each file met in the search goes through an InvoiceFactsCache, bracketed by BeginSearch and
 * EndSearch, so unchanged files are not parsed again. When a memory file is set, the cache is
 * restored from it on the first search. It is saved back after any search that changed it, under a
 * scope of volume, emitter and resolved roots that a saved memory must match.
 */
#include "sync/invoice_location.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "platform/drive_paths.h"
#include "platform/file_ops.h"
#include "platform/folder_listing.h"
#include "support/cnpj.h"
#include "support/failure.h"
#include "support/integer_text.h"
#include "support/paths.h"
#include "sync/search_memory_file.h"
#include "sync/xml_file_list.h"

namespace quorbin {
namespace {

constexpr std::string_view kTransmitted = "C:\\Tavrellis\\PDV\\NFCe\\Transmitidas\\";
constexpr std::string_view kCancelled = "C:\\Tavrellis\\PDV\\NFCe\\Canceladas\\";
constexpr std::string_view kContingency = "C:\\Tavrellis\\PDV\\NFCe\\Contingencias\\";

struct SearchRoot {
  std::string_view log_line;
  std::string_view folder;
};
// Searched in this order. A match in a later root replaces one from an earlier root, so the last
// root with a match decides the result.
constexpr SearchRoot kSearchRoots[] = {
    {"Procurando na Validadas...", "C:\\Tavrellis\\PDV\\NFCe\\Validadas"},
    {"Contigencias...", "C:\\Tavrellis\\PDV\\NFCe\\Contigencias"},
    {"Transmitidas...", "C:\\Tavrellis\\PDV\\NFCe\\Transmitidas"},
    {"Canceladas...", "C:\\Tavrellis\\PDV\\NFCe\\Canceladas"},
};

// Four-digit year followed by two-digit month, both zero padded: month 7 contributes "07" after
// the year.
std::string MonthFolder(DateTime moment) {
  const CivilTime civil = moment.ToCivil();
  char text[32];
  std::snprintf(text, sizeof text, "%.4d%.2d", civil.year, civil.month);
  return text;
}

std::string Resolved(std::string_view windows_path) {
  return Utf8FromPath(platform::ResolveDrivePath(windows_path));
}

// What a saved memory must have been made for: the volume of the NFC-e folder
// (the device its stamps name), the emitter and the roots as resolved.
SearchMemoryScope ScopeOf(const std::string& emitter) {
  SearchMemoryScope scope;
  scope.volume =
      platform::OpenFolder(platform::ResolveDrivePath("C:\\Tavrellis\\PDV\\NFCe")).stamp().device;
  scope.emitter = emitter;
  for (const SearchRoot& root : kSearchRoots) scope.roots.push_back(Resolved(root.folder));
  return scope;
}

bool FileExists(const std::string& path) {
  return platform::StampOfFile(PathFromUtf8(path)).has_value();
}

}  // namespace

// Zero padded to eight digits: 123 gives "00000123", the form Search logs and compares against
// each file's cNF.
std::string PaddedNumber(std::int32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8d", number);
  return text;
}

InvoiceLocator::InvoiceLocator(ActivityLog& log, EventPump& pump,
                               EmitterCnpjReader read_emitter_cnpj, std::int64_t kept_once_still_ns,
                               FileTimeNow now)
    : log_(log),
      pump_(pump),
      read_emitter_cnpj_(std::move(read_emitter_cnpj)),
      facts_(kept_once_still_ns, std::move(now)) {}

// With offline 2 the stored key is itself the file's path and is only resolved. Otherwise the
// folder is Canceladas when cancelado is 1, else Transmitidas, and offline 1 chooses Contingencias
// over both. The result is folder, then the month folder, then key followed by "-nfe.xml".
std::string DirectInvoicePath(const InvoiceRow& row) {
  const std::int32_t offline = row.offline.value();
  if (offline == 2) return Resolved(row.chave_nfce.value());
  const std::int32_t cancelado = row.cancelado.value();
  const std::string month = MonthFolder(row.invoice_time.value());
  const std::string& key = row.chave_nfce.value();
  std::string_view folder = cancelado == 1 ? kCancelled : kTransmitted;
  if (offline == 1) folder = kContingency;
  return Resolved(std::string(folder) + month + "\\" + key + "-nfe.xml");
}

std::string InvoiceLocator::LocateInvoiceFile(const InvoiceRow& row,
                                              std::string& pass_emitter_cnpj) {
  std::string path = DirectInvoicePath(row);
  // A path from an offline-2 row is neither checked for existence nor searched for. An empty
  // result from Search means no file matched, and nothing is logged as found.
  if (row.offline.value() != 2) {
    log_.WriteLog("Caminho: " + path);
    if (!FileExists(path)) path = Search(row, pass_emitter_cnpj);
  }
  if (!path.empty()) log_.WriteLog("Arquivo encontrado em: " + path);
  return path;
}

std::string InvoiceLocator::Search(const InvoiceRow& row, std::string& pass_emitter_cnpj) {
  // The emitter is read anew on every search and handed back through pass_emitter_cnpj for the
  // caller's pass.
  pass_emitter_cnpj = CnpjCharacters(read_emitter_cnpj_());
  const std::string number = PaddedNumber(row.NFCE_NUM.value());
  log_.WriteLog("Nota não encontrada, tentando procurar pelas pastas... " + pass_emitter_cnpj +
                ". " + number);
  std::string path;
  // Tried at most once per locator, even when no memory file exists yet. It runs before
  // BeginSearch because LoadMemory ends with its own EndSearch, which would otherwise close this
  // search's marks.
  if (!memory_loaded_ && !memory_file_.empty()) LoadMemory(pass_emitter_cnpj);
  memory_loaded_ = true;
  facts_.BeginSearch();
  for (const SearchRoot& root : kSearchRoots) {
    log_.WriteLog(root.log_line);
    std::string found =
        FindInvoiceFile(PathFromUtf8(Resolved(root.folder)), pass_emitter_cnpj, number);
    if (!found.empty()) path = std::move(found);
  }
  // Written only when EndSearch reports that the cache changed, so a search that met exactly the
  // kept files rewrites nothing.
  if (facts_.EndSearch() && !memory_file_.empty()) SaveMemory(pass_emitter_cnpj);
  return path;
}

void InvoiceLocator::LoadMemory(const std::string& emitter) {
  const platform::OpenFolder folder(memory_file_.parent_path());
  const std::string name = Utf8FromPath(memory_file_.filename());
  if (!folder.is_open() || !folder.StampOfFile(name)) return;  // none saved yet
  platform::FileContents contents;
  std::string error;
  std::optional<std::string> discarded;
  // A file that cannot be read, or that DecodeSearchMemory rejects by returning a reason, is
  // logged and deleted, so the next save starts a fresh one.
  if (!folder.ReadFile(name, contents, &error, kMaxSearchMemoryBytes)) {
    discarded = "não foi lida: " + error;
  } else {
    discarded = DecodeSearchMemory(contents.bytes, ScopeOf(emitter),
                                   [this](const RememberedFile& file) { facts_.Remember(file); });
  }
  if (discarded) {
    log_.WriteLog("Memória da pesquisa de arquivos descartada (" + *discarded +
                  "): " + Utf8FromPath(memory_file_));
    std::error_code ignored;
    std::filesystem::remove(memory_file_, ignored);
    return;
  }
  facts_.EndSearch();  // the restored files become the memory
}

void InvoiceLocator::SaveMemory(const std::string& emitter) {
  SearchMemoryEncoder encoder(ScopeOf(emitter), facts_.size());
  facts_.ForEachRemembered([&](const RememberedFile& file) { encoder.Add(file); });
  platform::ReplaceFileWith(memory_file_, encoder.Finish());
}

std::string InvoiceLocator::FindInvoiceFile(const std::filesystem::path& folder,
                                            std::string_view cnpj, std::string_view number) {
  using Shape = InvoiceFileFacts::Shape;
  std::string result;
  // The number is the same for every file: parsed once (a number that is not one
  // still fails at each file, as it would be parsed there).
  const std::optional<std::int32_t> wanted = TryParseInteger(number);
  ForEachXmlFile(folder, [&](const platform::OpenFolder& open_folder,
                             const platform::FolderEntry& entry, const std::string& path) {
    try {
      // A file gone by the time its folder was listed is passed over.
      if (!entry.stamp) return;
      const InvoiceFileFacts& facts = facts_.Examine(open_folder, entry.name, *entry.stamp);
      // kNotLoaded, kNotInvoice and kGone return before TrimWorkingSet. kFailed throws into the
      // catch below, which logs it and moves on to the next file.
      switch (facts.shape) {
        case Shape::kNotLoaded:
          log_.WriteLog("Pulando arquivo defeituoso..." + facts.failure + ":" + path);
          return;
        case Shape::kNotInvoice:
        case Shape::kGone:
          return;
        case Shape::kFailed:
          throw Failure(facts.failure);
        case Shape::kWithoutIde:
          break;
        case Shape::kComparable:
          // Numbers are compared as integers, so the padded "00000123" matches a cNF of "123". A
          // failure to parse the cNF lands in the catch below. A later match overwrites an earlier
          // result.
          if (facts.cnpj == cnpj &&
              (wanted ? *wanted : ParseInteger(number)) == ParseInteger(facts.cnf)) {
            result = path;
          }
          break;
      }
      TrimWorkingSet(pump_);
    } catch (const std::bad_alloc&) {
      // Says nothing of the file: the phase logs it in words, the row stays pending.
      throw;
    } catch (const std::exception& failure) {
      log_.WriteLog(std::string("Erro ao pesquisar arquivos: ") + failure.what());
    }
  });
  return result;
}

}  // namespace quorbin
