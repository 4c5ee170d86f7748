// Every subcommand of lanprobe; a new command is one file plus one line here.
#include "command.h"
#include "device_list_command.h"
#include "history/history_command.h"
#include "partner_command.h"
#include "register_command.h"
#include "run_command.h"
#include "send_command.h"
#include "settings_command.h"
#include "version_command.h"

namespace lanprobe::cli {

std::vector<std::unique_ptr<Command>> MakeCommands(std::unique_ptr<Command> serve) {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(std::make_unique<DeviceListCommand>(
      "id", "<id/>",
      "List the network adapters: name, kernel interface, caption, MAC, PCI location, link, IP, "
      "tests.",
      DeviceTableKind::kAdapters));
  commands.push_back(std::make_unique<DeviceListCommand>(
      "catalog", "<catalog/>", "Show the template device with every test the component offers.",
      DeviceTableKind::kTemplate));
  commands.push_back(std::make_unique<RunCommand>());
  commands.push_back(std::make_unique<SendCommand>());
  commands.push_back(std::make_unique<PartnerCommand>());
  commands.push_back(std::make_unique<RegisterCommand>());
  if (serve) commands.push_back(std::move(serve));
  commands.push_back(std::make_unique<HistoryCommand>());
  commands.push_back(std::make_unique<SettingsCommand>());
  commands.push_back(std::make_unique<VersionCommand>());
  return commands;
}

}  // namespace lanprobe::cli
