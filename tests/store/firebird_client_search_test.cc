// Where the agent looks for the Firebird client library and what it says of each
// place: the order of the candidates (the system's folders or, on Linux, the
// dynamic loader's search by name, the point-of-sale program's folder, the
// installation the registry names in both views, PATH last), the registry's bad
// values, the PATH entries that are no place, the files skipped for their
// headers without being loaded, and what a technician must do when nothing
// loads. The system's loader is played by the
// test; the files are real.
#include "store/firebird_client_search.h"

#include <gtest/gtest.h>

#include <map>

#include "store/library_header.h"
#include "support/paths.h"
#include "testing/library_bytes.h"
#include "testing/temp_dir.h"

namespace quorbin {
namespace {

using platform::RegistryValue;
using platform::RegistryView;
using Kind = ClientCandidate::Kind;
using Outcome = LibraryAttempt::Outcome;
using State = RegistryValue::State;

// Values built field by field: GCC 12 warns on a designated
// initializer that leaves a member out.
RegistryValue Value(State state, const std::string& text = "", const std::string& type = "",
                    const std::string& failure = "") {
  RegistryValue value;
  value.state = state;
  value.text = text;
  value.type = type;
  value.failure = failure;
  return value;
}

// The kText state with this text, as a registry read that found a string DefaultInstance;
// surrounding spaces are kept here so that the trimming can be tested.
RegistryValue Text(const std::string& text) {
  return Value(State::kText, text);
}

// The key itself is missing in that view; a candidate list turns this into a note, "absent: no
// Firebird server is registered in this view", and tries no file for that view.
RegistryValue Absent() {
  return Value(State::kKeyAbsent);
}

// Says every folder exists, so candidate lists depend only on the places given and never on this
// machine's disk.
bool AnyFolder(const std::filesystem::path&) {
  return true;
}

// The candidates as "kind label" lines, for comparing whole lists.
std::vector<std::string> Lines(const std::vector<ClientCandidate>& candidates) {
  std::vector<std::string> lines;
  for (const ClientCandidate& candidate : candidates) {
    // The three kinds read as: a bare name for the dynamic loader, a full path to one file, or a
    // note that explains a place that was not searched.
    switch (candidate.kind) {
      case Kind::kName:
        lines.push_back("name " + candidate.label);
        break;
      case Kind::kFile:
        // generic_string writes '/' as the separator on every system, so one expected list serves
        // Windows and Linux alike.
        lines.push_back("file " + candidate.path.generic_string());
        break;
      case Kind::kNote:
        lines.push_back("note " + candidate.label + ": " + candidate.note);
        break;
    }
  }
  return lines;
}

// Full paths on this system: Windows wants a drive.
#ifdef _WIN32
const std::string kRoot = "C:";
#else
// Empty here, so kRoot + "/agent" is simply "/agent".
const std::string kRoot = "";
#endif

// For example, File("/agent/fbclient.dll") is "file C:/agent/fbclient.dll" on Windows and "file
// /agent/fbclient.dll" elsewhere.
std::string File(const std::string& path) {
  return "file " + kRoot + path;
}
// The label of the note given when the 32-bit view has no Firebird key: the key path with its
// view.
const std::string kKey32 =
    "HKLM\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances (32-bit view)";

TEST(FirebirdClientCandidatesTest, SystemFoldersThePosFolderTheRegistrysInstallationThenPath) {
  // The trailing '/' on the registry's folder must not give a doubled separator, and PATH repeats
  // system32, which is already a system folder.
  const ClientPlaces places{
      .names = {"fbclient.dll", "fbembed.dll"},
      .system_folders = {kRoot + "/agent", kRoot + "/Windows/system32", kRoot + "/Windows"},
      .pos_folder = kRoot + "/c/Tavrellis/PDV",
      .registry = {{RegistryView::k64Bit, Text(kRoot + "/c/Program Files/Firebird/Firebird_3_0/")},
                   {RegistryView::k32Bit, Absent()}},
      .search_path = kRoot + "/Windows/system32;" + kRoot + "/tools",
      .process_bits = 64};
  // Each folder tries every name, but the installation the registry names tries only fbclient.dll,
  // in its root and then in bin; system32 from PATH is not listed twice, so PATH adds only /tools.
  EXPECT_EQ(Lines(FirebirdClientCandidates(places, AnyFolder)),
            (std::vector<std::string>{
                File("/agent/fbclient.dll"),
                File("/agent/fbembed.dll"),
                File("/Windows/system32/fbclient.dll"),
                File("/Windows/system32/fbembed.dll"),
                File("/Windows/fbclient.dll"),
                File("/Windows/fbembed.dll"),
                File("/c/Tavrellis/PDV/fbclient.dll"),
                File("/c/Tavrellis/PDV/fbembed.dll"),
                File("/c/Program Files/Firebird/Firebird_3_0/fbclient.dll"),
                File("/c/Program Files/Firebird/Firebird_3_0/bin/fbclient.dll"),
                "note " + kKey32 + ": absent: no Firebird server is registered in this view",
                File("/tools/fbclient.dll"),
                File("/tools/fbembed.dll"),
            }));
}

// The 64-bit kits keep a 32-bit client in WOW64: a 32-bit agent looks there in
// the installation of the 64-bit view, after its own view's.
TEST(FirebirdClientCandidatesTest, A32BitAgentAlsoLooksInTheWow64FolderOfThe64BitServer) {
  // No system folders and no PATH here, so only the point-of-sale folder and the two registry
  // views give candidates; WOW64 appears only under the 64-bit view's folder.
  const ClientPlaces places{.names = {"fbclient.dll", "fbembed.dll"},
                            .pos_folder = kRoot + "/pdv",
                            .registry = {{RegistryView::k32Bit, Text(kRoot + "/fb32")},
                                         {RegistryView::k64Bit, Text(kRoot + "/fb64")}},
                            .process_bits = 32};
  EXPECT_EQ(Lines(FirebirdClientCandidates(places, AnyFolder)),
            (std::vector<std::string>{File("/pdv/fbclient.dll"), File("/pdv/fbembed.dll"),
                                      File("/fb32/fbclient.dll"), File("/fb32/bin/fbclient.dll"),
                                      File("/fb64/fbclient.dll"), File("/fb64/bin/fbclient.dll"),
                                      File("/fb64/WOW64/fbclient.dll")}));
}

// Linux: the names through the dynamic loader first; no PATH.
TEST(FirebirdClientCandidatesTest, APlaceNamedTwiceIsTriedOnceAndNoRegistryAddsNothing) {
  // The registry's two folders are the point-of-sale folder once more, written with a trailing '/'
  // and with "/./": once normalized they repeat it, so only bin is new. The default RegistryValue
  // adds neither a file nor a note, and the 32-bit view gives no WOW64 in a 64-bit process.
  const ClientPlaces places{.names = {"libfbclient.so.2"},
                            .by_name = true,
                            .pos_folder = kRoot + "/opt/firebird",
                            .registry = {{RegistryView::k64Bit, Text(kRoot + "/opt/firebird/")},
                                         {RegistryView::k32Bit, Text(kRoot + "/opt/./firebird")},
                                         {RegistryView::k32Bit, RegistryValue{}}},
                            .process_bits = 64};
  EXPECT_EQ(
      Lines(FirebirdClientCandidates(places, AnyFolder)),
      (std::vector<std::string>{"name libfbclient.so.2", File("/opt/firebird/libfbclient.so.2"),
                                File("/opt/firebird/bin/libfbclient.so.2")}));
}

// A PATH entry that is not a full path names a folder below the current one,
// which is never searched: it is a note, not a place.
TEST(FirebirdClientCandidatesTest, PathEntriesThatAreNoFullPathAreNotesNeverPlaces) {
  const ClientPlaces places{
      .names = {"fbclient.dll"},
      .system_folders = {kRoot + "/agent"},
      .search_path = ".;bin;;\"" + kRoot + "/Program Files/fb\";" + kRoot + "/agent;..\\up;",
      .process_bits = 64};
  // Relative entries keep their place in the list as notes, while the repeated /agent leaves no
  // trace at all.
  EXPECT_EQ(Lines(FirebirdClientCandidates(places, AnyFolder)),
            (std::vector<std::string>{File("/agent/fbclient.dll"),
                                      "note PATH entry .: not a full path: not searched",
                                      "note PATH entry bin: not a full path: not searched",
                                      File("/Program Files/fb/fbclient.dll"),
                                      "note PATH entry ..\\up: not a full path: not searched"}));
}

TEST(SearchPathEntriesTest, SplitsAtSemicolonsDropsEmptyEntriesAndEnclosingQuotes) {
  // The quotes come off only when they enclose the whole entry: "\"\"" becomes empty and is
  // dropped, and an unmatched "\"C:\\half" stays as written. A trailing backslash is kept.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {";;", {}},
      {"C:\\a", {"C:\\a"}},
      {"C:\\a;C:\\b\\;", {"C:\\a", "C:\\b\\"}},
      {"\"C:\\Program Files\\x\";;C:\\y", {"C:\\Program Files\\x", "C:\\y"}},
      {"\"\"", {}},
      {"\"C:\\half", {"\"C:\\half"}},
  };
  for (const auto& [value, entries] : cases) {
    // Streaming the input names the failing case in the test output.
    EXPECT_EQ(SearchPathEntries(value), entries) << value;
  }
}

TEST(FirebirdInstanceFolderTest, EachBadValueGivesItsReason) {
  // Only kRoot/fb/Firebird_2_5 counts as an existing folder, so every other full path stops at the
  // existence check.
  const auto problem = [](const RegistryValue& value) {
    return FirebirdInstanceFolder(value,
                                  [](const std::filesystem::path& folder) {
                                    return folder == PathFromUtf8(kRoot + "/fb/Firebird_2_5");
                                  })
        .problem;
  };
  // Each state of the read gets its own reason; for an unreadable value, the system's failure text
  // follows "cannot be read: ".
  EXPECT_EQ(problem(Absent()), "absent: no Firebird server is registered in this view");
  EXPECT_EQ(problem(Value(State::kValueAbsent)), "has no value DefaultInstance");
  EXPECT_EQ(problem(Value(State::kUnreadable, "", "", "Access denied")),
            "cannot be read: Access denied");
  EXPECT_EQ(problem(Value(State::kNotText, "", "REG_DWORD")),
            "DefaultInstance is not a string but REG_DWORD");
  EXPECT_EQ(problem(Text("")), "DefaultInstance is empty");
  // Blank text counts as empty, so the value is trimmed before it is checked.
  EXPECT_EQ(problem(Text("  \t ")), "DefaultInstance is empty");
  // kRoot plus '/' plus (299 - kRoot.size()) x's is 300 characters on every system, one over the
  // 259 allowed.
  EXPECT_EQ(problem(Text(kRoot + "/" + std::string(299 - kRoot.size(), 'x'))),
            "DefaultInstance is 300 characters long, longer than a folder path may be (259)");
  EXPECT_EQ(problem(Text("Firebird_2_5")),
            "DefaultInstance names Firebird_2_5, which is not a full path");
  EXPECT_EQ(problem(Text(kRoot + "/nowhere/Firebird")),
            "DefaultInstance names " + kRoot + "/nowhere/Firebird, a folder that does not exist");
  // Surrounding spaces are trimmed, and the folder exists, so there is no problem.
  EXPECT_EQ(problem(Text(" " + kRoot + "/fb/Firebird_2_5 ")), "");
  EXPECT_EQ(FirebirdInstanceFolder(Text(kRoot + "/fb/Firebird_2_5"), AnyFolder).folder,
            PathFromUtf8(kRoot + "/fb/Firebird_2_5"));
  // A default RegistryValue, as on a system without a registry, is neither a problem nor a folder.
  EXPECT_EQ(FirebirdInstanceFolder(RegistryValue{}, AnyFolder).problem, "") << "no registry";
  EXPECT_EQ(FirebirdInstanceFolder(RegistryValue{}, AnyFolder).folder, "");
  // 259 characters, many of them two bytes long in UTF-8, are not too long.
  std::string accented = kRoot + "/";
  // kRoot, '/' and (258 - kRoot.size()) two-byte characters make 259 characters but up to 517
  // bytes; because length is counted in characters, the value passes and fails only because the
  // folder is missing.
  for (std::size_t i = 0; i < 258 - kRoot.size(); ++i) accented += "\xC3\xA7";  // ç
  EXPECT_EQ(problem(Text(accented)),
            "DefaultInstance names " + accented + ", a folder that does not exist");
}

// A library that the test's loader hands out.
class FakeLibrary : public platform::SharedLibrary {
 public:
  // Reports back the path it was made for, so tests can see which candidate was loaded.
  explicit FakeLibrary(std::filesystem::path path) : path_(std::move(path)) {}
  // No symbol is ever found; these tests ask a loaded library only for its path.
  void* Symbol(const char*) const override { return nullptr; }
  std::filesystem::path Path() const override { return path_; }

 private:
  std::filesystem::path path_;
};

// The system's loader as the test plays it: bare names load or fail as told,
// full paths load unless told otherwise, and every path handed to it is kept.
struct PlayedLoader {
  // Bare names that load, each mapped to the path its library reports.
  std::map<std::string, std::filesystem::path> loads_by_name;
  // Bare names the loader refuses, each with its message; they are not marked as not found.
  std::map<std::string, std::string> refused_names;
  // Full paths the loader refuses with this message; a refusal here does not end the search.
  std::map<std::filesystem::path, std::string> refused_paths;
  // Full paths that fail with not_found set, as a system reports a file whose own dependency is
  // missing.
  std::map<std::filesystem::path, std::string> paths_missing_a_library;
  // Every path handed to at_path, in order, whether or not it loaded.
  std::vector<std::filesystem::path> loaded_paths;

  LibraryLoaders Loaders() {
    // The lambdas capture this, so the PlayedLoader must outlive every search that uses these
    // loaders. A name listed nowhere fails as not found, with a dlopen-style message.
    return {.by_name =
                [this](const std::string& name) {
                  platform::LibraryLoad load;
                  if (loads_by_name.contains(name)) {
                    load.library = std::make_unique<FakeLibrary>(loads_by_name[name]);
                  } else if (refused_names.contains(name)) {
                    load.failure = refused_names[name];
                  } else {
                    load.failure = "cannot open shared object file: No such file or directory";
                    load.not_found = true;
                  }
                  return load;
                },
            .at_path =
                [this](const std::filesystem::path& path) {
                  // Recorded before the outcome is chosen, so refused paths are kept too; this
                  // lets tests prove that files rejected for their headers never reached the
                  // loader.
                  loaded_paths.push_back(path);
                  platform::LibraryLoad load;
                  if (refused_paths.contains(path)) {
                    load.failure = refused_paths[path];
                  } else if (paths_missing_a_library.contains(path)) {
                    load.failure = paths_missing_a_library[path];
                    load.not_found = true;
                  } else {
                    load.library = std::make_unique<FakeLibrary>(path);
                  }
                  return load;
                }};
  }
};

int OtherBits() {
  // The width this build is not, used to write a client the agent cannot load.
  return platform::kProcessBits == 64 ? 32 : 64;
}

std::string Bits(int bits) {
  // For example, Bits(64) is "64-bit", as the reasons and the advice spell it.
  return std::to_string(bits) + "-bit";
}

// A terminal's folders: the agent's (the system's folders stand for it), the
// point-of-sale program's, a Firebird installation's and one on PATH.
class FirebirdClientSearchTest : public ::testing::Test {
 protected:
  FirebirdClientSearchTest() {
    // Real folders, so the is_directory check in Candidates accepts the registry's folder and the
    // PATH folder.
    for (const char* folder : {"agent", "pdv", "firebird", "onpath"}) {
      std::filesystem::create_directories(root_ / folder);
    }
  }
  std::filesystem::path Agent(const std::string& name) const { return root_ / "agent" / name; }
  std::filesystem::path Pdv(const std::string& name) const { return root_ / "pdv" / name; }
  std::filesystem::path Firebird(const std::string& name) const {
    return root_ / "firebird" / name;
  }
  std::filesystem::path OnPath(const std::string& name) const { return root_ / "onpath" / name; }
  // One system folder (the agent's), the 64-bit view naming the firebird folder, the 32-bit view
  // absent (a note), and PATH set to onpath alone. process_bits follows this build, so a WOW64
  // candidate appears only in 32-bit builds.
  std::vector<ClientCandidate> Candidates(bool by_name = false) const {
    return FirebirdClientCandidates(
        {.names = {"fbclient.dll", "fbembed.dll"},
         .by_name = by_name,
         .system_folders = {root_ / "agent"},
         .pos_folder = root_ / "pdv",
         .registry = {{RegistryView::k64Bit, Text((root_ / "firebird").string())},
                      {RegistryView::k32Bit, Absent()}},
         .search_path = Utf8FromPath(root_ / "onpath"),
         .process_bits = platform::kProcessBits},
        [](const std::filesystem::path& folder) { return std::filesystem::is_directory(folder); });
  }
  // Each attempt as "candidate: reason".
  static std::vector<std::string> Described(const ClientSearch& search) {
    // A loaded attempt has an empty reason, so its line ends in ": ".
    std::vector<std::string> lines;
    for (const LibraryAttempt& attempt : search.attempts) {
      lines.push_back(attempt.candidate + ": " + attempt.reason);
    }
    return lines;
  }

  testing::TempDir root_;
};

// Linux: the dynamic loader's search comes first.
TEST_F(FirebirdClientSearchTest, AClientFoundByNameIsTheOnlyAttempt) {
  // The name resolves to a path in the agent folder, yet it counts as the name's attempt, not the
  // file's.
  PlayedLoader loader;
  loader.loads_by_name["fbclient.dll"] = Agent("fbclient.dll");
  const ClientSearch search = SearchFirebirdClient(Candidates(true), loader.Loaders());
  ASSERT_NE(search.library, nullptr);
  EXPECT_EQ(search.library->Path(), Agent("fbclient.dll"));
  // The search stops at the first load, and nothing is handed to at_path.
  ASSERT_EQ(search.attempts.size(), 1u);
  EXPECT_EQ(search.attempts[0].candidate, "fbclient.dll");
  EXPECT_EQ(search.attempts[0].outcome, Outcome::kLoaded);
  EXPECT_TRUE(loader.loaded_paths.empty());
}

TEST_F(FirebirdClientSearchTest, ANameTheDynamicLoaderMissesOrRefusesSaysSoAndTheSearchGoesOn) {
  // A real library of this build's width, so its headers pass and it reaches the loader.
  testing::WriteBytes(Pdv("fbclient.dll"), testing::SystemLibrary(platform::kProcessBits));
  PlayedLoader loader;
  loader.refused_names["fbembed.dll"] = "wrong ELF class: ELFCLASS32";
  const ClientSearch search = SearchFirebirdClient(Candidates(true), loader.Loaders());
  ASSERT_NE(search.library, nullptr);
  EXPECT_EQ(search.library->Path(), Pdv("fbclient.dll"));
  const std::vector<std::string> lines = Described(search);
  // Two names, two missing agent files, then the point-of-sale client, which loads.
  ASSERT_EQ(lines.size(), 5u);
  // A name the loader cannot find is described by where the dynamic loader looks, unlike the plain
  // "not found" of a file.
  EXPECT_EQ(lines[0],
            "fbclient.dll: not found where the dynamic loader looks for libraries "
            "(LD_LIBRARY_PATH, its cache, the system's library folders)");
  // A refusal becomes kRefused, with the loader's own message as its reason.
  EXPECT_EQ(search.attempts[1].outcome, Outcome::kRefused);
  EXPECT_EQ(lines[1], "fbembed.dll: wrong ELF class: ELFCLASS32");
  EXPECT_EQ(lines[2], Agent("fbclient.dll").string() + ": not found");
}

TEST_F(FirebirdClientSearchTest, OnlyInThePosFolderItIsLoadedFromThereByFullPath) {
  testing::WriteBytes(Pdv("fbclient.dll"), testing::SystemLibrary(platform::kProcessBits));
  PlayedLoader loader;
  const ClientSearch search = SearchFirebirdClient(Candidates(), loader.Loaders());
  ASSERT_NE(search.library, nullptr);
  // Files missing from disk are reported as not found without a call to the loader; only the file
  // that exists is handed to it.
  EXPECT_EQ(loader.loaded_paths, std::vector<std::filesystem::path>{Pdv("fbclient.dll")});
  EXPECT_EQ(Described(search),
            (std::vector<std::string>{Agent("fbclient.dll").string() + ": not found",
                                      Agent("fbembed.dll").string() + ": not found",
                                      Pdv("fbclient.dll").string() + ": "}));
  EXPECT_EQ(search.attempts.back().outcome, Outcome::kLoaded);
}

// The common terminal: a client of the other width beside the agent, the right
// one in the installation's root. The first is never handed to the loader.
TEST_F(FirebirdClientSearchTest, TheOtherWidthBesideTheAgentIsSkippedAndTheRegistrysRootIsUsed) {
  // The agent's copy has this platform's format but the other width; the installation's copy
  // matches.
  testing::WriteBytes(Agent("fbclient.dll"), testing::SystemLibrary(OtherBits()));
  testing::WriteBytes(Firebird("fbclient.dll"), testing::SystemLibrary(platform::kProcessBits));
  PlayedLoader loader;
  const ClientSearch search = SearchFirebirdClient(Candidates(), loader.Loaders());
  ASSERT_NE(search.library, nullptr);
  EXPECT_EQ(loader.loaded_paths, std::vector<std::filesystem::path>{Firebird("fbclient.dll")});
  // Agent fbclient (other width), agent fbembed, point-of-sale fbclient, point-of-sale fbembed,
  // then the installation's fbclient, which loads at index 4.
  ASSERT_EQ(search.attempts.size(), 5u);
  EXPECT_EQ(search.attempts[0].outcome, Outcome::kOtherBitness);
  EXPECT_EQ(search.attempts[0].reason, "is a " + Bits(OtherBits()) + " library; this agent is " +
                                           Bits(platform::kProcessBits));
  EXPECT_EQ(search.attempts[4].candidate, Firebird("fbclient.dll").string());
  EXPECT_EQ(search.attempts[4].outcome, Outcome::kLoaded);
}

// PATH comes last: a client there loads only when no other place has one.
TEST_F(FirebirdClientSearchTest, AClientOnPathLosesToTheRegistrysRootAndLoadsWhenAlone) {
  // Two fit clients: one in the installation's root and one on PATH under the second name.
  testing::WriteBytes(OnPath("fbembed.dll"), testing::SystemLibrary(platform::kProcessBits));
  testing::WriteBytes(Firebird("fbclient.dll"), testing::SystemLibrary(platform::kProcessBits));
  // A fresh loader for each search, so the paths each one records stay apart.
  PlayedLoader both;
  const ClientSearch first = SearchFirebirdClient(Candidates(), both.Loaders());
  ASSERT_NE(first.library, nullptr);
  EXPECT_EQ(first.library->Path(), Firebird("fbclient.dll"));
  // With the installation's client gone, only PATH has one left.
  std::filesystem::remove(Firebird("fbclient.dll"));
  PlayedLoader alone;
  const ClientSearch search = SearchFirebirdClient(Candidates(), alone.Loaders());
  ASSERT_NE(search.library, nullptr);
  EXPECT_EQ(search.library->Path(), OnPath("fbembed.dll"));
  // The last attempt is the load of fbembed.dll; the one before it is fbclient.dll missing from
  // the same PATH folder.
  EXPECT_EQ(search.attempts.end()[-2].candidate, OnPath("fbclient.dll").string());
}

TEST_F(FirebirdClientSearchTest, NoneAnywhereGivesEachPlaceAndItsReasonInOrder) {
  // Text where a library should be: neither a PE nor an ELF header.
  testing::WriteBytes(Pdv("fbclient.dll"), "Firebird client: see the manual\r\n");
  // The library cut to 768 bytes, short of the size its headers announce.
  testing::WriteBytes(Pdv("fbembed.dll"),
                      testing::SystemLibrary(platform::kProcessBits).substr(0, 768));
  testing::WriteBytes(Firebird("fbclient.dll"), testing::SystemLibrary(OtherBits()));
  // A folder named like the library, in bin, which is reported as "not a file".
  std::filesystem::create_directories(Firebird("bin") / "fbclient.dll");
  PlayedLoader loader;
  const ClientSearch search = SearchFirebirdClient(Candidates(), loader.Loaders());
  EXPECT_EQ(search.library, nullptr);
  EXPECT_TRUE(loader.loaded_paths.empty()) << "nothing was fit to load";
  const std::vector<std::string> lines = Described(search);
  // The expected "not a ... library" names the library format this build loads.
  const std::string system = kSystemLibraryFormat == LibraryFormat::kPe ? "Windows" : "Linux";
  std::vector<std::string> expected{
      Agent("fbclient.dll").string() + ": not found",
      Agent("fbembed.dll").string() + ": not found",
      Pdv("fbclient.dll").string() + ": is not a " + system +
          " library (it starts with neither a PE nor an ELF header)",
      Pdv("fbembed.dll").string() +
          ": is truncated: it has 768 bytes of the 1024 its headers announce",
      Firebird("fbclient.dll").string() + ": is a " + Bits(OtherBits()) +
          " library; this agent is " + Bits(platform::kProcessBits),
      (Firebird("bin") / "fbclient.dll").string() + ": is not a file",
      "HKLM\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances (32-bit "
      "view): absent: no Firebird server is registered in this view",
      OnPath("fbclient.dll").string() + ": not found",
      OnPath("fbembed.dll").string() + ": not found"};
  if (platform::kProcessBits == 32) {
    // The installation is the 64-bit view's: a 32-bit agent looks in its WOW64 too.
    expected.insert(expected.begin() + 6,
                    (Firebird("WOW64") / "fbclient.dll").string() + ": not found");
  }
  EXPECT_EQ(lines, expected);
  // Besides the other-width client, the attempts hold files that are broken or not libraries, yet
  // the advice speaks of the width.
  EXPECT_EQ(FirebirdClientAdvice(search.attempts, "fbclient.dll"),
            "the Firebird client found is " + Bits(OtherBits()) + " and this agent is " +
                Bits(platform::kProcessBits) + ": install the agent's " + Bits(OtherBits()) +
                " package, or a " + Bits(platform::kProcessBits) + " Firebird client");
  // The failures are joined with "; ", starting with the first attempt.
  EXPECT_EQ(DescribeFailedAttempts(search.attempts).find(lines[0] + "; " + lines[1]), 0u);
}

TEST_F(FirebirdClientSearchTest, AFileTheSystemRefusesGivesTheSystemsReasonAndTheSearchGoesOn) {
  testing::WriteBytes(Pdv("fbclient.dll"), testing::SystemLibrary(platform::kProcessBits));
  testing::WriteBytes(Firebird("fbclient.dll"), testing::SystemLibrary(platform::kProcessBits));
  PlayedLoader loader;
  // The point-of-sale client is a fit file, but the system refuses it.
  loader.refused_paths[Pdv("fbclient.dll")] = "a library it needs was not found";
  const ClientSearch search = SearchFirebirdClient(Candidates(), loader.Loaders());
  ASSERT_NE(search.library, nullptr);
  EXPECT_EQ(search.library->Path(), Firebird("fbclient.dll"));
  // Index 2 is the point-of-sale fbclient, after the agent's two.
  ASSERT_GE(search.attempts.size(), 3u);
  EXPECT_EQ(search.attempts[2].outcome, Outcome::kRefused);
  EXPECT_EQ(search.attempts[2].reason, "a library it needs was not found");
}

// The system says "not found" of a file that is there when a library the file
// needs is missing (its runtime, say): the reason says which it is.
TEST_F(FirebirdClientSearchTest, AFileWhoseLibraryIsMissingSaysSoInsteadOfNotFound) {
  testing::WriteBytes(Pdv("fbclient.dll"), testing::SystemLibrary(platform::kProcessBits));
  PlayedLoader loader;
  // not_found for a file that is on disk: the search must not report it as missing.
  loader.paths_missing_a_library[Pdv("fbclient.dll")] = "The specified module could not be found";
  const ClientSearch search = SearchFirebirdClient(Candidates(), loader.Loaders());
  EXPECT_EQ(search.library, nullptr);
  ASSERT_GE(search.attempts.size(), 3u);
  // This counts as a refusal, and the system's text is kept after the added explanation.
  EXPECT_EQ(search.attempts[2].outcome, Outcome::kRefused);
  EXPECT_EQ(search.attempts[2].reason,
            "a library it needs is missing: The specified module could not be found");
  // With nothing else found, a refused client leads to reinstall advice for this agent's width.
  EXPECT_EQ(FirebirdClientAdvice(search.attempts, "fbclient.dll"),
            "a Firebird client was found but does not load: reinstall the " +
                Bits(platform::kProcessBits) + " Firebird client");
}

TEST(FirebirdClientAdviceTest, SaysWhatToDoForWhatWasFound) {
  // Only misses and notes: the advice is to install, naming the file to copy beside the agent.
  const std::vector<LibraryAttempt> nothing = {
      LibraryAttempt::Of("fbclient.dll", Outcome::kNotFound, "not found"),
      LibraryAttempt::Of("registry", Outcome::kNote, "absent")};
  EXPECT_EQ(FirebirdClientAdvice(nothing, "fbclient.dll", 32),
            "no Firebird client found: install the 32-bit Firebird client, or copy its "
            "fbclient.dll beside the agent");
  // kUnusable counts as found but not loading.
  const std::vector<LibraryAttempt> broken = {
      LibraryAttempt::Of("C:\\PDV\\fbclient.dll", Outcome::kUnusable, "is truncated")};
  EXPECT_EQ(FirebirdClientAdvice(broken, "fbclient.dll", 64),
            "a Firebird client was found but does not load: reinstall the 64-bit Firebird client");
  const std::vector<LibraryAttempt> other = {
      LibraryAttempt::Of("fbclient.dll", Outcome::kOtherBitness, "is 64-bit")};
  EXPECT_EQ(FirebirdClientAdvice(other, "fbclient.dll", 32),
            "the Firebird client found is 64-bit and this agent is 32-bit: install the agent's "
            "64-bit package, or a 32-bit Firebird client");
}

}  // namespace
}  // namespace quorbin
