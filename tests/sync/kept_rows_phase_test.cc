// The phases when the pending rows outgrow their memory budget and the scratch
// file that keeps the rest fails: it cannot be made, the disk fills while rows go
// to it, or a read of it fails, for good or once. Whatever fails, every row that
// was posted is marked and no other, the pass ends with the failure's own words
// (the agent logs them) when the rows cannot be had, and the next pass uploads the
// rest, each row once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "phase_fixture.h"
#include "sync_fixture.h"
#include "testing/failing_scratch_file.h"
#include "testing/failure_message.h"

namespace quorbin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kClosings = 12;
constexpr int kInvoices = 6;
// Two or three rows of either statement fit; the rest go to the scratch file.
constexpr std::size_t kBudget = 120;

class KeptRowsPhaseTest : public PhaseTest {
 protected:
  void SetUp() override {
    PhaseTest::SetUp();
    if (IsSkipped()) return;
    faults = std::make_shared<ScratchFaults>();
    connection = database->Connect({.memory_budget = kBudget,
                                    .folder = exe_dir.path(),
                                    .open_scratch_file = FailingScratchFiles(faults)});
    NewPass();
  }

  // The closings and invoices posted since `first_request`, in order.
  std::vector<std::string> Posted(std::size_t first_request) const {
    std::vector<std::string> posted;
    const std::vector<std::string> bodies = RequestBodies();
    for (std::size_t i = first_request; i < bodies.size(); ++i) {
      posted.push_back(PostedName(bodies[i]));
    }
    return posted;
  }
  static std::string PostedName(const std::string& body) {
    const std::string id = PostedInvoiceId(body);
    if (id.empty()) return "closing " + body.substr(5, body.size() - 6);
    for (int number = 101; number <= 100 + kInvoices; ++number) {
      if (id == "NFe" + InvoiceKey(number)) return "invoice " + std::to_string(number);
    }
    return "unknown invoice " + id;
  }
  std::vector<std::string> Marked() {
    std::vector<std::string> marked;
    for (const std::string& codigo :
         database->Rows("SELECT CODIGO FROM FECHAMENTOS WHERE WEB_EX = 1")) {
      marked.push_back("closing " + std::to_string(std::stoi(codigo)));
    }
    for (const std::string& number :
         database->Rows("SELECT NFCE_NUM FROM CUPOM WHERE WEB_EX = 1")) {
      marked.push_back("invoice " + std::to_string(std::stoi(number)));
    }
    return marked;
  }

  std::shared_ptr<ScratchFaults> faults;
};

std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

TEST_P(KeptRowsPhaseTest, ScratchFileFailuresLoseNoRowAndTheNextPassUploadsTheRest) {
  const std::string where = exe_dir.path().string();
  const std::string cannot = "Não foi possível ";
  const std::string file = " o arquivo temporário das linhas do resultado em " + where + ": ";
  struct Case {
    std::string name;
    bool with_closings;
    ScratchFaults faults;
    std::string failure;  // what ends the first pass
  };
  const Case cases[] = {
      {"closings: the file cannot be made",
       true,
       {.create_fails = true},
       cannot + "criar" + file + "Permission denied"},
      {"closings: the disk fills",
       true,
       {.failing_write = 1},
       cannot + "gravar" + file + "No space left on device"},
      {"closings: reads fail",
       true,
       {.failing_read = 1, .later_reads_fail = true},
       cannot + "ler" + file + "Input/output error"},
      {"closings: a read fails once", true, {.failing_read = 1}, "<no failure>"},
      {"invoices: the disk fills",
       false,
       {.failing_write = 1},
       cannot + "gravar" + file + "No space left on device"},
      {"invoices: reads fail",
       false,
       {.failing_read = 1, .later_reads_fail = true},
       cannot + "ler" + file + "Input/output error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    database->Execute("DELETE FROM FECHAMENTOS; DELETE FROM CUPOM;");
    const std::size_t first_request = RequestBodies().size();
    std::vector<std::string> everything;
    std::string closings;
    for (int codigo = 1; test.with_closings && codigo <= kClosings; ++codigo) {
      closings += "INSERT INTO FECHAMENTOS VALUES (" + std::to_string(codigo) +
                  ", '{\"f\":" + std::to_string(codigo) + "}', 0, NULL);\n";
      everything.push_back("closing " + std::to_string(codigo));
    }
    if (!closings.empty()) database->Execute(OneTransaction(backend(), closings));
    for (int number = 1; number <= kInvoices; ++number) {
      InsertRow(number, 100 + number, 0, 0, InvoiceKey(100 + number));
      PutInvoice("Transmitidas/202205/" + InvoiceKey(100 + number) + "-nfe.xml",
                 InvoiceDocument(100 + number));
      everything.push_back("invoice " + std::to_string(100 + number));
    }
    *faults = test.faults;

    const std::string failure = FailureMessage([&] { pass().Run(); });
    EXPECT_EQ(failure, test.failure);
    const std::vector<std::string> first = Posted(first_request);
    EXPECT_EQ(Sorted(Marked()), Sorted(first));
    if (test.failure == "<no failure>") {
      EXPECT_EQ(Sorted(first), Sorted(everything)) << "the move made again lost no row";
    } else {
      EXPECT_LT(first.size(), everything.size());
    }

    *faults = {};
    pass().Run();
    const std::vector<std::string> posted = Posted(first_request);
    EXPECT_EQ(Sorted(posted), Sorted(everything)) << "each row posted once";
    EXPECT_EQ(Sorted(Marked()), Sorted(everything));
  }
  // No scratch file has a name that could be left behind.
  for (const auto& entry : fs::directory_iterator(exe_dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("quorbin_rows_")) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, KeptRowsPhaseTest,
                         ::testing::Values(Backend::kFirebird, Backend::kOdbcSqlite),
                         BackendParamName);

}  // namespace
}  // namespace quorbin::testing
