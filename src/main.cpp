// Entry point: reads the command line, assembles the server for one project and serves standard
// input and output until the input ends (exit 0) or a signal stops it (exit 1).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "knowledge/resources.h"
#include "knowledge/tools.h"
#include "mcp/server.h"
#include "outline/declarations.h"
#include "outline/languages/registry.h"
#include "outline/manager.h"
#include "outline/tools.h"
#include "prompts/instructions.h"
#include "prompts/setup.h"
#include "util/allocator.h"

namespace {

using namespace tarnwick;

[[noreturn]] void fatal(const std::string& message) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) {  // another thread is reporting and ending the process
    for (;;) pause();
  }
  std::cerr << "error: " << message << "\n" << std::flush;
  std::_Exit(1);
}

// How long a stop may take before the process ends anyway: calls in flight are cancelled and
// waited for, but a worker blocked writing to a client that no longer reads would never return.
constexpr auto kStopGrace = std::chrono::seconds(3);

// Interrupt and termination signals are taken by one thread that wakes the server through a
// pipe; serving then ends with "context canceled".
int installSignalPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // inherited by every thread started after this
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::thread([set, wfd = fds[1]] {
    int sig = 0;
    sigwait(&set, &sig);
    char b = 1;
    (void)!write(wfd, &b, 1);
    std::this_thread::sleep_for(kStopGrace);
    fatal(util::canceledError().message);
  }).detach();
  return fds[0];
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // The project walk keeps a descriptor of each directory while its files are read: as many as
  // the system lets this process have.
  if (struct rlimit rl {}; ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 1 << 20);
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = config::parseCommandLine(argc > 0 ? argv[0] : "mcp-tarnwick", args);
  if (parsed.outcome != config::ParseOutcome::Run) {
    std::cerr << parsed.diagnostics << std::flush;
    return parsed.outcome == config::ParseOutcome::Help ? 0 : 2;
  }
  config::Config cfg = parsed.options.config;
  const bool experimental = parsed.options.experimental;
  // The outline index fills a large heap: it runs with the allocator settings made for that.
  if (experimental) util::restartWithTunedAllocator(argv);

  if (cfg.RootDir.empty()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) fatal("getwd: " + ec.message());
    cfg.RootDir = cwd.string();
  } else {
    // A relative root is taken against the directory the server starts in, once: every path an
    // argument names is then joined to one absolute root.
    std::error_code ec;
    auto abs = std::filesystem::absolute(cfg.RootDir, ec);
    if (ec) fatal("root " + cfg.RootDir + ": " + ec.message());
    cfg.RootDir = abs.lexically_normal().string();
    if (cfg.RootDir.size() > 1 && cfg.RootDir.back() == '/') cfg.RootDir.pop_back();
  }
  // A root that is not a directory is a mistake in the client's configuration: nothing is created
  // in its place and nothing is served.
  {
    std::error_code ec;
    if (!std::filesystem::is_directory(cfg.RootDir, ec)) {
      std::cerr << "error: root " << cfg.RootDir << " is not a directory\n" << std::flush;
      return 2;
    }
  }

  mcp::Server server({"mcp-tarnwick", "0.1.0", "Quillmere MCP"}, prompts::ServerInstructions(experimental));

  // Knowledge store: checked when it exists, made by the first write otherwise (a failure is only
  // a warning; the tools then report their own failures).
  auto knowledgeManager = knowledge::NewKnowledgeManager(cfg.RootDir);
  // Store repairs go to standard error as ever, and to the client as log messages.
  knowledgeManager->setLog([&server](const std::string& line) {
    std::cerr << "knowledge store: " << line << "\n" << std::flush;
    server.Log(mcp::LogLevel::Warning, "knowledge store", line);
  });
  if (auto st = knowledgeManager->OpenAtStart(); !st.ok()) {
    std::cerr << "warning: failed to initialize knowledge system: " << st.message() << "\n" << std::flush;
    server.Log(mcp::LogLevel::Warning, "knowledge store", "failed to initialize knowledge system: " + st.message());
  }
  server.SetResources(knowledge::KnowledgeResources(knowledgeManager));
  std::vector<mcp::Tool> tools = knowledge::KnowledgeTools(knowledgeManager);
  // A topic's sources: the files its content names; with the outline tools also the code names
  // it declares, looked up in the outline index.
  knowledge::SourceRules sourceRules;
  sourceRules.maxFileSize = parsed.options.maxFileSize;

  std::shared_ptr<outline::OutlineManager> outlineManager;
  if (experimental) {
    // Outline engine: the extractors in their fixed order, then the three outline tools.
    outlineManager = outline::NewOutlineManager(cfg.RootDir);
    outlineManager->SetMaxOutput(static_cast<size_t>(parsed.options.maxOutput));
    outlineManager->SetMaxFileSize(parsed.options.maxFileSize);
    outlineManager->SetJobs(static_cast<size_t>(parsed.options.jobs));
    outlineManager->SetPersistent(parsed.options.cache);
    const auto resolveMode = parsed.options.resolve == "name" ? outline::ResolveMode::Name : outline::ResolveMode::Scoped;
    outlineManager->SetResolveMode(resolveMode);
    for (auto& extractor : outline::languages::StandardExtractors(resolveMode))
      outlineManager->RegisterExtractor(std::move(extractor));
    for (auto& tool : outline::OutlineTools(outlineManager)) tools.push_back(std::move(tool));
    auto finder = std::make_shared<const outline::DeclarationFinder>(outlineManager);
    auto lookup = std::make_shared<knowledge::SymbolLookup>();
    lookup->filesDeclaring = [finder](const std::vector<std::string>& names) { return finder->filesDeclaring(names); };
    lookup->notDeclaredIn = [finder](std::string_view file, const std::vector<std::string>& names) {
      return finder->notDeclaredIn(file, names);
    };
    sourceRules.symbols = std::move(lookup);
  }
  knowledgeManager->setSourceRules(std::move(sourceRules));

  for (auto& tool : tools) server.AddTool(std::move(tool));
  server.AddPrompt(prompts::SetupPrompt());

  int stopFd = installSignalPipe();
  auto status = server.Serve(STDIN_FILENO, STDOUT_FILENO, stopFd);
  if (!status.ok()) fatal(status.message());  // in-flight calls are abandoned, as on any fatal error
  // Every call has been answered and every memory written. Once the outline index is on disk
  // too, the process ends without taking its heap apart object by object: for a large project
  // that is hundreds of megabytes of records, and nothing is left to finish.
  if (outlineManager != nullptr) outlineManager->FlushPersistent();
  std::fflush(nullptr);
  std::_Exit(0);
}
