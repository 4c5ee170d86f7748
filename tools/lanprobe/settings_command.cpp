// `lanprobe settings`: the settings table printed as it stands, the one source of every
// setting's name, default and meaning.
#include "settings_command.h"

#include <cstdio>
#include <cstdlib>

#include "common/settings.h"
#include "text_table.h"

namespace lanprobe::cli {

CLI::App* SettingsCommand::Define(CLI::App& app) {
  return app.add_subcommand("settings",
                            "List the environment variables lanprobe and the component read: name, "
                            "default, meaning.");
}

int SettingsCommand::Run(CommandContext&) {
  TextTable table({"VARIABLE", "DEFAULT", "MEANING"});
  for (const SettingSpec& spec : kSettings) {
    table.AddRow({spec.name, spec.defaultValue != nullptr ? spec.defaultValue : "-", spec.help});
  }
  std::fputs(table.Render().c_str(), stdout);
  return EXIT_SUCCESS;
}

}  // namespace lanprobe::cli
