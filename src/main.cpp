// Entry point: flags, the start-up sequence, then serving standard input and output.
#include <iostream>

#include "mcp/server.h"

int main() {
  tarnwick::mcp::Server server("mcp-tarnwick", "0.1.0", "");
  // Knowledge store: created and its eight tools registered here.
  // Outline engine (experimental): extractors and the three tools registered here.
  auto st = server.Serve(std::cin, std::cout);
  if (!st.ok()) {
    std::cerr << "error: " << st.message() << "\n";
    return 1;
  }
  return 0;
}
