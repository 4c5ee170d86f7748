// `lanprobe history [filters] [--json]`: the recorded runs, newest first; and
// `lanprobe history init`: the history's tables in the database.
#pragma once

#include "command.h"
#include "history/history_filter.h"

namespace lanprobe::cli {

class HistoryCommand : public Command {
 public:
  CLI::App* Define(CLI::App& app) override;
  int Run(CommandContext& context) override;

 private:
  int Init(const std::string& conninfo);
  int List(const std::string& conninfo);

  CLI::App* init_ = nullptr;
  HistoryFilterText filters_;
  bool json_ = false;
};

}  // namespace lanprobe::cli
