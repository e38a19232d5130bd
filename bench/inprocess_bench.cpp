// In-process costs of the work every run does: reading the command line,
// writing documents (up to multi-megabyte ones) and decoding replies.
#include <benchmark/benchmark.h>

#include "app/envelope.hpp"
#include "cli/command.hpp"
#include "commands/tree.hpp"
#include "issues/issue_read.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"

namespace vorn {
namespace {

// An issue list whose bodies hold `bodyBytes` of log-like text each.
issueListOutput sampleDoc(int count, std::size_t bodyBytes) {
  issueListOutput doc;
  doc.Envelope.OK = true;
  for (int i = 0; i < count; ++i) {
    issueOutput issue;
    issue.ID = issue.Number = i;
    issue.Title = "Title " + std::to_string(i);
    while (issue.Body.size() < bodyBytes) issue.Body += "2024-05-01T10:00:00Z step <ok> & \"done\" caf\xc3\xa9\n";
    issue.State = "open";
    issue.User.Login = "alice";
    doc.Issues.push_back(std::move(issue));
  }
  return doc;
}

// Times writeJSON on a document built once, before the loop. A new StringWriter per pass puts the
// growth of the output string into the measured time.
void BM_WriteDocument(benchmark::State& state) {
  auto doc = sampleDoc(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    StringWriter out;
    auto s = writeJSON(out, doc);
    benchmark::DoNotOptimize(s);
    // Overwritten, not summed: it holds one document's size, which the iteration count multiplies
    // below.
    bytes = out.text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
// Issue count, then least body size. Bodies grow by whole 46-byte lines, so 200 gives 230 bytes
// and 100000 gives 100004, about 5 MB of text over 50 issues.
BENCHMARK(BM_WriteDocument)->Args({30, 200})->Args({50, 100000});

void BM_DecodeReply(benchmark::State& state) {
  auto doc = sampleDoc(static_cast<int>(state.range(0)), 500);
  // Encoded outside the loop, so that only decoding is timed; the reply is the bare issue list,
  // without the envelope.
  std::string text = json::encodeCompact(doc.Issues);
  for (auto _ : state) {
    // Fresh on each pass, so no pass reuses the storage of the one before.
    std::vector<issueOutput> items;
    auto s = json::decode(text, items);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_DecodeReply)->Arg(50);

void BM_CommandLine(benchmark::State& state) {
  appDeps deps;
  deps.stdout = std::make_shared<DiscardWriter>();
  // A fixed remote answers in place of a git query, which keeps that cost out of the figure.
  deps.getRemoteURL = [](const Context&, const std::string&) -> Result<std::string> {
    return std::string("git@host:owner/repo.git");
  };
  // With --dry-run a write command prints its request instead of sending it.
  const std::vector<std::string> argv = {"vorn", "pr", "merge", "12", "--method", "squash", "--dry-run"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(runEntry(argv, deps));
  }
}
BENCHMARK(BM_CommandLine);

}  // namespace
}  // namespace vorn
