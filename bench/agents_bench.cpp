// Reading the service's larger lists into the page's records: the agent list (strictly parsed,
// duplicate keys refused) and the toolkit list rewritten to snake_case.
#include <benchmark/benchmark.h>

#include "agents/connections.hpp"
#include "agents/team_agents.hpp"

namespace {

using namespace nv;

// Builds the reply as JSON text rather than as records, so that the benchmark can start from what
// the service sends. Each id carries the index, and agent_nickname is null so that a null field is
// read as well as filled ones.
std::string agent_list(int n) {
  Json agents = Json::array();
  for (int i = 0; i < n; ++i)
    agents.push_back({{"id", "agent-" + std::to_string(i)},
                      {"display_name", "Agent " + std::to_string(i)},
                      {"bot_username", "agent_bot"},
                      {"status", "active"},
                      {"setup_step", "done"},
                      {"agent_id", "a"},
                      {"agent_nickname", nullptr},
                      {"role_slugs", {"writer", "researcher"}},
                      {"functionality_descriptor", "Drafts and checks reports"}});
  return Json{{"ok", true}, {"agents", agents}}.dump();
}

std::string toolkit_list(int n) {
  Json toolkits = Json::array();
  for (int i = 0; i < n; ++i) {
    // Accounts are numbered i * 3 + k so that no id repeats across the list: toolkit 2 holds ca-6,
    // ca-7 and ca-8.
    Json accounts = Json::array();
    for (int k = 0; k < 3; ++k)
      accounts.push_back({{"id", "ca-" + std::to_string(i * 3 + k)},
                          {"toolkitSlug", "kit"},
                          {"toolkitName", "Kit"},
                          {"toolkitLogoUrl", "https://logos.example/kit.svg"},
                          {"status", "ACTIVE"},
                          {"connectedAt", "2026-12-01T00:00:00Z"},
                          {"displayLabel", nullptr}});
    toolkits.push_back({{"slug", "kit-" + std::to_string(i)},
                        {"name", "Kit"},
                        {"logo", "https://logos.example/k.svg"},
                        {"description", "An app"},
                        {"isConnected", true},
                        {"connectedAccounts", accounts}});
  }
  return Json{{"toolkits", toolkits}}.dump();
}

// The body is built once, before the loop, so the figure covers only the strict parse, the read
// into records, the conversion back to values and the dump.
void BM_ReadAgentList(benchmark::State& state) {
  const std::string body = agent_list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = parse_strict(body);
    // Both results are used directly, so agent_list has to stay a body that the strict parser and
    // the reader accept.
    auto reply = agents::read_desktop_agents_response(*parsed);
    Value out = Value::array();
    for (const auto& a : reply->agents) out.push_back(Value(a));
    benchmark::DoNotOptimize(dump(out));
  }
  // The rate counts the bytes of the input text, not those of the dumped output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadAgentList)->Arg(50)->Arg(1000);

void BM_RewriteToolkitList(benchmark::State& state) {
  const std::string body = toolkit_list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // toolkits_of_reply answers a reply it can't read with an empty list, not an error. If the
    // fixture stopped matching the reader, this benchmark would go on running and merely look
    // faster.
    auto toolkits = agents::toolkits_of_reply(Value::parse(body));
    Value out = Value::array();
    for (const auto& t : toolkits) out.push_back(Value(t));
    benchmark::DoNotOptimize(dump(out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RewriteToolkitList)->Arg(50)->Arg(500);

}  // namespace
