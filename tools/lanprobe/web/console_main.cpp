// lanprobe-console: lanprobe with its web console, which `lanprobe serve` starts in its place.
#include <memory>

#include "cli_app.h"
#include "web/serve_command.h"

int main(int argc, char** argv) {
  return lanprobe::cli::RunMain(argc, argv, std::make_unique<lanprobe::web::ServeCommand>());
}
