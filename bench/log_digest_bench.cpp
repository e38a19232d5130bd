// The in-process cost of digesting a run's logs: the archive read, the
// lines, messages, sections, interesting messages, checks and summary, and
// the document written, on a realistic runner log of 1 MiB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "json/write.hpp"
#include "logs/log_archive.hpp"
#include "logs/log_digest.hpp"
#include "logs/pull_logs.hpp"
#include "zip_builder.hpp"

namespace vorn {
namespace {

constexpr std::int64_t kBudget = 1 << 20;

// A job's log as the runner writes it, a little under `bytes` long: step banners, commands,
// groups, go test output with passing and failing packages, golangci-lint
// findings, errors, and the job's result line at the end.
std::string runnerLog(std::size_t bytes, bool failing) {
  std::string log;
  int tick = 0;
  auto line = [&](std::string_view content) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2024-05-01T10:%02d:%02d.%07dZ ", (tick / 60) % 60, tick % 60,
                  (tick * 7919) % 10000000);
    ++tick;
    log += stamp;
    log += content;
    log += '\n';
  };
  const std::string result = failing ? "\xf0\x9f\x8f\x81  Job failed" : "\xf0\x9f\x8f\x81  Job succeeded";
  line("\xf0\x9f\x9a\x80  Start image=node:20-bookworm");
  line("\xf0\x9f\x90\xb3  docker pull image=node:20-bookworm platform= username= forcePull=true");
  line("\xe2\x98\x81\xef\xb8\x8f  git clone 'https://code.forgejo.org/actions/checkout' # ref=v4");
  for (int round = 0; log.size() + 2048 < bytes; ++round) {
    const std::string pkg = "example.com/service/internal/pkg" + std::to_string(round % 40);
    line("\xe2\xad\x90 Run Main Run go test");
    line("##[group]Run go test -race ./...");
    line("[command]/usr/local/go/bin/go test -race -count=1 ./...");
    line("##[endgroup]");
    for (int t = 0; t < 6; ++t) {
      const std::string name = "TestHandler" + std::to_string(round) + "_" + std::to_string(t);
      line("=== RUN   " + name);
      if (failing && t == 4 && round % 3 == 0) {
        line("    handler_test.go:" + std::to_string(40 + t) + ": expected status 200, got 500 (body: \"internal\")");
        line("--- FAIL: " + name + " (0.02s)");
      } else {
        line("--- PASS: " + name + " (0.00s)");
      }
    }
    if (failing && round % 3 == 0) {
      line("FAIL");
      line("FAIL\t" + pkg + "\t0.213s");
    } else {
      line("ok  \t" + pkg + "\t0.045s\tcoverage: 81.2% of statements");
    }
    line("");
    line("\xe2\xad\x90 Run Main Run golangci-lint");
    line("[command]/home/runner/go/bin/golangci-lint run --timeout 5m");
    if (failing && round % 2 == 0) {
      line("internal/pkg" + std::to_string(round % 40) +
           "/store.go:118:2: Error return value of `rows.Close` is not checked (errcheck)");
      line("\tdefer rows.Close()");
      line("\t^");
      line("internal/pkg" + std::to_string(round % 40) + "/cache.go:57:9: ineffectual assignment to err (ineffassign)");
      line("level=warning msg=\"[runner] The linter 'exportloopref' is deprecated (since v1.60.2)\"");
      line("2 issues:");
      line("* errcheck: 1");
      line("* ineffassign: 1");
      line("Error: Process completed with exit code 1.");
    } else {
      line("0 issues.");
    }
    line("");
    line(std::string("\xe2\x9c\x85  Success - Main Run golangci-lint [") + std::to_string(round) + "s]");
  }
  line(result);
  return log;
}

struct Fixture {
  std::string archive;
  std::size_t logBytes = 0;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    const std::string pass = runnerLog(kBudget / 4, false);
    const std::string fail = runnerLog(kBudget - pass.size(), true);
    out.logBytes = pass.size() + fail.size();
    out.archive = testkit::zipOf({
        {.name = "lint-and-test/build-11-attempt-1.log", .content = pass, .deflate = true},
        {.name = "lint-and-test/test-12-attempt-1.log", .content = fail, .deflate = true},
    });
    return out;
  }();
  return f;
}

pullRequestLogsOutput digest(std::string_view archive) {
  auto parsed = parseActionRunLogs(archive, kBudget);
  if (!parsed) std::abort();
  pullRequestLogsOutput doc;
  doc.CIRun.Status = "failure";
  doc.InterestingMessages = actionRunInterestingMessages(parsed->Logs);
  doc.Summary = actionRunLogsSummary(&doc.CIRun, parsed->Logs, doc.InterestingMessages, parsed->Truncated);
  doc.Logs = std::move(parsed->Logs);
  doc.Truncated = parsed->Truncated;
  return doc;
}

// Archive to document: what `pr logs` does once the archive has arrived.
void BM_LogDigestAndWrite(benchmark::State& state) {
  const Fixture& f = fixture();
  DiscardWriter out;
  for (auto _ : state) {
    auto doc = digest(f.archive);
    auto written = writeJSON(out, doc);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(f.logBytes) * state.iterations());
}
BENCHMARK(BM_LogDigestAndWrite)->Unit(benchmark::kMillisecond);

// The same without writing, to show the writer's share.
void BM_LogDigest(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto doc = digest(f.archive);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(f.logBytes) * state.iterations());
}
BENCHMARK(BM_LogDigest)->Unit(benchmark::kMillisecond);

// Writing alone; the counter is the document's size.
void BM_LogDocumentWrite(benchmark::State& state) {
  const Fixture& f = fixture();
  const pullRequestLogsOutput doc = digest(f.archive);
  DiscardWriter out;
  std::size_t size = json::encodeIndented(doc).size();
  for (auto _ : state) {
    auto written = writeJSON(out, doc);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(f.logBytes) * state.iterations());
  state.counters["document_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LogDocumentWrite)->Unit(benchmark::kMillisecond);

// Digest, then encode into one buffer kept warm across iterations: what the
// document costs when its output goes out in chunks through a buffer that is
// reused, without a fresh multi-megabyte string per run.
void BM_LogDigestAndEncodeWarm(benchmark::State& state) {
  const Fixture& f = fixture();
  json::Encoder e(json::Layout::Indented);
  for (auto _ : state) {
    auto doc = digest(f.archive);
    e.text().clear();
    json::encode(e, doc);
    benchmark::DoNotOptimize(e.text().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(f.logBytes) * state.iterations());
}
BENCHMARK(BM_LogDigestAndEncodeWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorn
