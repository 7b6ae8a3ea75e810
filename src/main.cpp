// Entry point: reads the command line, assembles the server for one project and serves standard
// input and output until the input ends (exit 0) or a signal stops it (exit 1).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "knowledge/tools.h"
#include "mcp/server.h"
#include "outline/languages/generic/extractor.h"
#include "outline/languages/goext/extractor.h"
#include "outline/languages/jsext/extractor.h"
#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/nextjsext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/reactext/extractor.h"
#include "outline/languages/symfonyext/extractor.h"
#include "outline/languages/tsext/extractor.h"
#include "outline/languages/twigext/extractor.h"
#include "outline/manager.h"
#include "outline/tools.h"
#include "prompts/instructions.h"
#include "prompts/setup.h"

namespace {

using namespace tarnwick;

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
  }).detach();
  return fds[0];
}

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << "error: " << message << "\n" << std::flush;
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = config::parseCommandLine(argc > 0 ? argv[0] : "mcp-tarnwick", args);
  if (parsed.outcome != config::ParseOutcome::Run) {
    std::cerr << parsed.diagnostics << std::flush;
    return parsed.outcome == config::ParseOutcome::Help ? 0 : 2;
  }
  config::Config cfg = parsed.options.config;
  const bool experimental = parsed.options.experimental;

  if (cfg.RootDir.empty()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) fatal("getwd: " + ec.message());
    cfg.RootDir = cwd.string();
  }

  mcp::Server server("mcp-tarnwick", "0.1.0", prompts::ServerInstructions(experimental));

  // Knowledge store: created when missing (a failure is only a warning; the tools then report
  // their own failures), then the eight tools.
  auto knowledgeManager = knowledge::NewKnowledgeManager(cfg.RootDir);
  if (auto st = knowledgeManager->EnsureInitialized(); !st.ok()) {
    std::cerr << "warning: failed to initialize knowledge system: " << st.message() << "\n" << std::flush;
  }
  knowledge::RegisterKnowledgeTools(server, knowledgeManager);

  prompts::AddSetupPrompt(server);

  if (experimental) {
    // Outline engine: the extractors in their fixed order (it decides which one wins a shared
    // file extension), then the three outline tools.
    auto outlineManager = outline::NewOutlineManager(cfg.RootDir);
    outlineManager->SetMaxOutput(static_cast<size_t>(parsed.options.maxOutput));
    outlineManager->RegisterExtractor(outline::goext::NewExtractor());  // 1 Go
    outlineManager->RegisterExtractor(outline::jsext::NewExtractor());  // 2 JavaScript
    outlineManager->RegisterExtractor(outline::tsext::NewExtractor());  // 3 TypeScript
    outlineManager->RegisterExtractor(outline::reactext::NewExtractor());  // 4 React
    outlineManager->RegisterExtractor(outline::phpext::NewExtractor());  // 5 PHP
    outlineManager->RegisterExtractor(outline::twigext::NewExtractor());  // 6 Twig
    outlineManager->RegisterExtractor(outline::twigext::NewShopwareExtractor());  // 7 Shopware-Twig
    outlineManager->RegisterExtractor(outline::nextjsext::NewExtractor());  // 8 Next.js
    outlineManager->RegisterExtractor(outline::laravelext::NewExtractor());  // 9 Laravel
    outlineManager->RegisterExtractor(outline::symfonyext::NewExtractor());  // 10 Symfony
    outlineManager->RegisterExtractor(outline::generic::NewExtractor());  // 11 Generic: the fallback

    auto symbolTool = outline::NewOutlineSymbolTool(outlineManager);
    server.AddTool(symbolTool->Tool(), [symbolTool](auto& c, auto& r) { return symbolTool->Handle(c, r); });
    auto fileTool = outline::NewOutlineFileTool(outlineManager);
    server.AddTool(fileTool->Tool(), [fileTool](auto& c, auto& r) { return fileTool->Handle(c, r); });
    auto projectTool = outline::NewOutlineProjectTool(outlineManager);
    server.AddTool(projectTool->Tool(), [projectTool](auto& c, auto& r) { return projectTool->Handle(c, r); });
  }

  int stopFd = installSignalPipe();
  auto status = server.Serve(STDIN_FILENO, STDOUT_FILENO, stopFd);
  if (!status.ok()) fatal(status.message());  // in-flight calls are abandoned, as on any fatal error
  return 0;
}
