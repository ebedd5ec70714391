/*
 * Builds the ordered list of places where the Firebird client may be found, then tries them one by
 * one. FirebirdClientCandidates turns a ClientPlaces into candidates: bare names for the system
 * loader, full paths kept unique by CandidateList, and notes for registry views or PATH entries
 * that give no place. SearchFirebirdClient walks that list and records a LibraryAttempt for each
 * entry until a library loads, then hands that library back. DescribeFailedAttempts and
 * FirebirdClientAdvice turn the attempts into words. The loaders are passed in, so tests can
 * replace them, and the registry answers come from ReadFirebirdInstances.
 */
#include "store/firebird_client_search.h"

#include <algorithm>
#include <system_error>

#include "store/library_header.h"
#include "support/ascii_text.h"
#include "support/paths.h"
#include "support/translation.h"

namespace quorbin {
namespace {

using platform::RegistryValue;
using platform::RegistryView;
using Outcome = LibraryAttempt::Outcome;

// An InstanceFolder with only a problem and an empty folder; callers test a non-empty problem to
// tell a bad view from a usable one.
InstanceFolder Problem(const std::string& problem) {
  InstanceFolder named;
  named.problem = problem;
  return named;
}

// Starts a candidate of the given kind; path and note stay empty until the caller fills the one
// the kind needs.
ClientCandidate Candidate(ClientCandidate::Kind kind, const std::string& label) {
  ClientCandidate candidate;
  candidate.kind = kind;
  candidate.label = label;
  return candidate;
}

// Counts code points, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). For example
// "Café" is 5 bytes but 4 characters, because the second byte of é is skipped.
std::size_t CharacterCount(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Strips blanks, tabs and line ends at both ends. Text made only of these becomes empty, which the
// caller reports as an empty value.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string ViewName(RegistryView view) {
  return TrFormat("%1-bit", {view == RegistryView::k64Bit ? "64" : "32"});
}

std::string RegistryLabel(RegistryView view) {
  return TrFormat("%1 (%2 view)", {std::string("HKLM\\") + kFirebirdInstancesKey, ViewName(view)});
}

// Paths compared as the system compares them: on Windows without regard to the
// case of ASCII letters.
std::string PathKey(const std::filesystem::path& path) {
  // Normalised first, so "a/./b" and "a/b" give the same key.
  const std::string key = Utf8FromPath(path.lexically_normal());
#ifdef _WIN32
  return AsciiLowerText(key);
#else
  return key;
#endif
}

// Keeps candidates in the order they are added. Only files are compared with keys_, so a folder
// reached twice (a system folder that is also on PATH) yields one attempt, while names and notes
// are always appended.
class CandidateList {
 public:
  void AddFile(const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    const std::string key = PathKey(normal);
    // A repeated path is dropped without a note, and the earlier, higher-placed entry is kept.
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
    keys_.push_back(key);
    ClientCandidate candidate = Candidate(ClientCandidate::Kind::kFile, Utf8FromPath(normal));
    candidate.path = normal;
    list_.push_back(std::move(candidate));
  }
  void AddName(const std::string& name) {
    list_.push_back(Candidate(ClientCandidate::Kind::kName, name));
  }
  void AddNote(const std::string& label, const std::string& note) {
    ClientCandidate candidate = Candidate(ClientCandidate::Kind::kNote, label);
    candidate.note = note;
    list_.push_back(std::move(candidate));
  }
  // Moves the list out; each return of FirebirdClientCandidates calls this as its last step.
  std::vector<ClientCandidate> Take() { return std::move(list_); }

 private:
  std::vector<ClientCandidate> list_;
  // The PathKey of each file added, so duplicates are found under the system's own rule for case.
  std::vector<std::string> keys_;
};

// What a file unfit to load is: a library of the other width, or one that no
// process of this system could load.
Outcome UnfitOutcome(const LibraryHeader& header, int process_bits) {
  // Only a readable header of this system's format with a known width that differs counts as the
  // other width. A 32-bit agent that meets a header of this format declaring 64 bits gets
  // kOtherBitness; an unreadable file or one of another format gets kUnusable.
  const bool other_width = header.readable && header.format == kSystemLibraryFormat &&
                           header.bits && header.bits != process_bits;
  return other_width ? Outcome::kOtherBitness : Outcome::kUnusable;
}

// Hands a bare name to the system loader's own search. On success the library moves into the
// caller's slot, which is what makes SearchFirebirdClient stop. A name that is not found and a
// load the loader refused get different outcomes, so the advice can differ.
LibraryAttempt TryName(const std::string& name, const LibraryLoaders& loaders,
                       std::unique_ptr<platform::SharedLibrary>& library) {
  platform::LibraryLoad load = loaders.by_name(name);
  if (load.library) {
    library = std::move(load.library);
    return LibraryAttempt::Of(name, Outcome::kLoaded, "");
  }
  if (load.not_found) {
    return LibraryAttempt::Of(name, Outcome::kNotFound,
                              Tr("not found where the dynamic loader looks for libraries "
                                 "(LD_LIBRARY_PATH, its cache, the system's library folders)"));
  }
  return LibraryAttempt::Of(name, Outcome::kRefused, load.failure);
}

// Checks a full path in steps: that it exists, that it is a regular file, its header, then the
// load itself; each step that fails gets its own outcome.
LibraryAttempt TryFile(const ClientCandidate& candidate, const LibraryLoaders& loaders,
                       int process_bits, std::unique_ptr<platform::SharedLibrary>& library) {
  const std::string& label = candidate.label;
  // With an error_code, status does not throw. A path that cannot be examined gives a status that
  // exists() rejects, so it is reported as not found.
  std::error_code error;
  const auto status = std::filesystem::status(candidate.path, error);
  if (!std::filesystem::exists(status))
    return LibraryAttempt::Of(label, Outcome::kNotFound, Tr("not found"));
  if (!std::filesystem::is_regular_file(status)) {
    return LibraryAttempt::Of(label, Outcome::kUnusable, Tr("is not a file"));
  }
  // Read before anything loads it: a file unfit to load is never handed over.
  const LibraryHeader header = ReadLibraryHeaderOfFile(candidate.path);
  const std::string mismatch = LibraryMismatch(header, process_bits);
  if (!mismatch.empty()) {
    return LibraryAttempt::Of(label, UnfitOutcome(header, process_bits), mismatch);
  }
  // Only a file whose header passed reaches the loader.
  platform::LibraryLoad load = loaders.at_path(candidate.path);
  if (!load.library) {
    // The file is there: what the system did not find is a library it needs.
    return LibraryAttempt::Of(label, Outcome::kRefused,
                              load.not_found
                                  ? TrFormat("a library it needs is missing: %1", {load.failure})
                                  : load.failure);
  }
  library = std::move(load.library);
  return LibraryAttempt::Of(label, Outcome::kLoaded, "");
}

}  // namespace

// Checks the value in turn: its state, emptiness after trimming, its length in characters, whether
// the path is absolute, then whether the folder exists. The first check that fails gives the
// problem. With no registry at all, both folder and problem are empty, and callers skip that view
// without a note.
InstanceFolder FirebirdInstanceFolder(const RegistryValue& value,
                                      const FolderExists& folder_exists) {
  const std::string name = kFirebirdInstanceValue;
  switch (value.state) {
    case RegistryValue::State::kNoRegistry:
      return {};
    case RegistryValue::State::kKeyAbsent:
      return Problem(Tr("absent: no Firebird server is registered in this view"));
    case RegistryValue::State::kValueAbsent:
      return Problem(TrFormat("has no value %1", {name}));
    case RegistryValue::State::kUnreadable:
      return Problem(TrFormat("cannot be read: %1", {value.failure}));
    case RegistryValue::State::kNotText:
      return Problem(TrFormat("%1 is not a string but %2", {name, value.type}));
    case RegistryValue::State::kText:
      break;
  }
  const std::string text = Trimmed(value.text);
  if (text.empty()) return Problem(TrFormat("%1 is empty", {name}));
  const std::size_t length = CharacterCount(text);
  // Length is counted in characters, not bytes, so a path with non-ASCII letters is not rejected
  // for its UTF-8 size; 259 characters passes and 260 fails.
  if (length > kLongestFolderPath) {
    return Problem(TrFormat("%1 is %2 characters long, longer than a folder path may be (%3)",
                            {name, std::to_string(length), std::to_string(kLongestFolderPath)}));
  }
  const std::filesystem::path folder = PathFromUtf8(text);
  // A relative value would resolve against the current folder, which the search never uses.
  if (!folder.is_absolute()) {
    return Problem(TrFormat("%1 names %2, which is not a full path", {name, text}));
  }
  if (!folder_exists(folder)) {
    return Problem(TrFormat("%1 names %2, a folder that does not exist", {name, text}));
  }
  InstanceFolder named;
  named.folder = folder;
  return named;
}

std::vector<std::string> SearchPathEntries(const std::string& search_path) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = search_path.find(';', start);
    // When no ";" is left, npos takes the rest of the string.
    std::string entry = search_path.substr(start, end == std::string::npos ? end : end - start);
    // Quotes are removed only when both ends have one; a lone quote stays. For example
    // `C:\a;;"C:\b c"` gives C:\a and C:\b c, and the empty middle entry is dropped.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (!entry.empty()) entries.push_back(entry);
    if (end == std::string::npos) return entries;
    start = end + 1;
  }
}

// The order is: bare names when by_name is set, system folders, the point-of-sale folder, the
// registry folders of each view, then PATH.
std::vector<ClientCandidate> FirebirdClientCandidates(const ClientPlaces& places,
                                                      const FolderExists& folder_exists) {
  CandidateList list;
  const auto each_name = [&](const std::filesystem::path& folder) {
    for (const std::string& name : places.names) list.AddFile(folder / PathFromUtf8(name));
  };
  if (places.by_name) {
    for (const std::string& name : places.names) list.AddName(name);
  }
  for (const std::filesystem::path& folder : places.system_folders) each_name(folder);
  if (!places.pos_folder.empty()) each_name(places.pos_folder);
  // Without names there is nothing to look for, and the registry folders need the first name.
  if (places.names.empty()) return list.Take();
  // Registry folders are tried only with the most preferred name.
  const std::filesystem::path client = PathFromUtf8(places.names.front());
  for (const RegistryInstance& instance : places.registry) {
    const InstanceFolder named = FirebirdInstanceFolder(instance.value, folder_exists);
    if (!named.problem.empty()) {
      list.AddNote(RegistryLabel(instance.view), named.problem);
      continue;
    }
    // An empty folder with no problem means there is no registry, so there is nothing to add or
    // note.
    if (named.folder.empty()) continue;
    // The installers end the folder with a separator, which "/" keeps single.
    const std::filesystem::path& root = named.folder;
    list.AddFile(root / client);
    list.AddFile(root / "bin" / client);
    // Only a 32-bit agent reading the 64-bit view looks in WOW64; the header check would reject a
    // client there of the wrong width anyway.
    if (places.process_bits == 32 && instance.view == RegistryView::k64Bit) {
      list.AddFile(root / "WOW64" / client);
    }
  }
  // Last, the folders on PATH; one that is not a full path would be looked up
  // from the current folder, which is never searched.
  for (const std::string& entry : SearchPathEntries(places.search_path)) {
    const std::filesystem::path folder = PathFromUtf8(entry);
    if (!folder.is_absolute()) {
      list.AddNote(TrFormat("PATH entry %1", {entry}), Tr("not a full path: not searched"));
      continue;
    }
    each_name(folder);
  }
  return list.Take();
}

LibraryLoaders SystemLibraryLoaders() {
  // Binds the platform's real loaders; tests build their own LibraryLoaders instead.
  return {.by_name = platform::LoadLibraryNamed, .at_path = platform::LoadLibraryAt};
}

// Notes are recorded and passed over. Every other candidate is tried and recorded, and the loop
// ends at the first one that leaves search.library set, so its attempt is the last in the list.
ClientSearch SearchFirebirdClient(const std::vector<ClientCandidate>& candidates,
                                  const LibraryLoaders& loaders, int process_bits) {
  ClientSearch search;
  for (const ClientCandidate& candidate : candidates) {
    switch (candidate.kind) {
      case ClientCandidate::Kind::kNote:
        search.attempts.push_back(
            LibraryAttempt::Of(candidate.label, Outcome::kNote, candidate.note));
        continue;
      case ClientCandidate::Kind::kName:
        search.attempts.push_back(TryName(candidate.label, loaders, search.library));
        break;
      case ClientCandidate::Kind::kFile:
        search.attempts.push_back(TryFile(candidate, loaders, process_bits, search.library));
        break;
    }
    if (search.library) break;
  }
  return search;
}

// Skips a loaded attempt, so after a success only the failures are described; with no failures the
// text is empty.
std::string DescribeFailedAttempts(const std::vector<LibraryAttempt>& attempts) {
  std::string text;
  for (const LibraryAttempt& attempt : attempts) {
    if (attempt.outcome == Outcome::kLoaded) continue;
    if (!text.empty()) text += "; ";
    text += attempt.candidate + ": " + attempt.reason;
  }
  return text;
}

// Chooses one piece of advice by precedence: any file of the other width first, then any file
// found that did not load, otherwise nothing found. On a 64-bit agent, attempts of kNotFound,
// kOtherBitness and kRefused give the first advice, naming 32-bit and 64-bit.
std::string FirebirdClientAdvice(const std::vector<LibraryAttempt>& attempts,
                                 const std::string& library, int process_bits) {
  const auto has = [&](Outcome outcome) {
    return std::any_of(attempts.begin(), attempts.end(),
                       [&](const LibraryAttempt& attempt) { return attempt.outcome == outcome; });
  };
  const std::string bits = TrFormat("%1-bit", {std::to_string(process_bits)});
  // The width the agent is not; any process_bits other than 64 is treated as 32 here.
  const std::string other = TrFormat("%1-bit", {process_bits == 64 ? "32" : "64"});
  if (has(Outcome::kOtherBitness)) {
    return TrFormat(
        "the Firebird client found is %1 and this agent is %2: install the agent's %1 "
        "package, or a %2 Firebird client",
        {other, bits});
  }
  if (has(Outcome::kUnusable) || has(Outcome::kRefused)) {
    return TrFormat(
        "a Firebird client was found but does not load: reinstall the %1 Firebird client", {bits});
  }
  return TrFormat(
      "no Firebird client found: install the %1 Firebird client, or copy its %2 "
      "beside the agent",
      {bits, library});
}

// Reads both views, its own first, so its own installation's folders come earlier among the
// candidates; on a 32-bit agent that is the 32-bit view, then the 64-bit one.
std::vector<RegistryInstance> ReadFirebirdInstances(int process_bits) {
  const RegistryView own = process_bits == 64 ? RegistryView::k64Bit : RegistryView::k32Bit;
  const RegistryView other =
      own == RegistryView::k64Bit ? RegistryView::k32Bit : RegistryView::k64Bit;
  std::vector<RegistryInstance> instances;
  for (const RegistryView view : {own, other}) {
    instances.push_back({view, platform::ReadMachineRegistryValue(view, kFirebirdInstancesKey,
                                                                  kFirebirdInstanceValue)});
  }
  return instances;
}

}  // namespace quorbin
