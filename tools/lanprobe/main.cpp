// lanprobe: the command-line host of the network-adapter diagnostics component.
#include <cstdio>
#include <exception>

#include "cli_app.h"
#include "interrupt_handler.h"
#include "test_result.h"

int main(int argc, char** argv) {
  using lanprobe::cli::InterruptHandler;
  // First, before any thread exists, so that every thread inherits the blocked signals.
  InterruptHandler::Instance().Start();
  int status = lanprobe::cli::kExitError;
  try {
    status = lanprobe::cli::RunCli(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lanprobe: %s\n", error.what());
  }
  std::fflush(stdout);
  InterruptHandler::Instance().Stop();
  return status;
}
