// The component as the console sees it: the adapters of the last identification and the
// catalog, both kept as the CLI's --json documents, and raw XML commands.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component_session.h"
#include "device_table.h"

namespace lanprobe::web {

class Station {
 public:
  explicit Station(cli::ComponentSession& session) : session_(session) {}

  /// Sends <id/>: the component knows adapters only after it. False with `error` set when
  /// the reply is unreadable or refused (the document then carries the error).
  bool Identify(std::string& error);
  /// The `lanprobe id --json` document of the last identification.
  nlohmann::ordered_json Adapters() const;
  /// The adapters of the last identification with their tests.
  std::vector<cli::DeviceRow> Devices() const;
  /// The `lanprobe catalog --json` document, asked for once. nullopt with `error` set when the
  /// reply is unreadable.
  std::optional<nlohmann::ordered_json> Catalog(std::string& error);
  /// One XML command as given; the reply as returned.
  std::string Send(const std::string& command) { return session_.Execute(command); }

 private:
  cli::ComponentSession& session_;
  mutable std::mutex lock_;
  nlohmann::ordered_json adapters_;
  std::vector<cli::DeviceRow> devices_;
  std::optional<nlohmann::ordered_json> catalog_;
};

}  // namespace lanprobe::web
