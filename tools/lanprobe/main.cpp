// lanprobe: the command-line host of the network-adapter diagnostics component.
#include <memory>

#include "cli_app.h"
#include "serve_launcher.h"

int main(int argc, char** argv) {
  return lanprobe::cli::RunMain(argc, argv,
                                std::make_unique<lanprobe::cli::ServeLauncher>(argc, argv));
}
