// The component as the console sees it.
#include "web/station.h"

#include "json_output.h"
#include "xml_reply.h"

namespace lanprobe::web {

using Json = nlohmann::ordered_json;

bool Station::Identify(std::string& error) {
  // The component is asked before the lock is taken, so that Adapters() and Devices() are not held
  // up while it answers.
  const std::string reply = session_.Execute("<id/>");
  std::optional<XmlObject> root = cli::ParseReply(reply, error);
  std::lock_guard guard(lock_);
  // An unreadable reply replaces the previous adapters with an empty list carrying the error, so
  // stale adapters are never offered.
  if (!root) {
    adapters_ = Json{{"schema", cli::kJsonSchemaVersion},
                     {"command", "id"},
                     {"devices", Json::array()},
                     {"error", cli::ErrorJson({"Unreadable reply", error, "", ""})}};
    devices_.clear();
    return false;
  }
  // Both are built before the error check: a refused identification leaves the error reply's
  // document in adapters_ while devices_ is emptied.
  adapters_ = cli::DevicesDocument("id", *root);
  devices_ = cli::ReadDevices(*root);
  // NameIs answers like strcmp, ignoring case: == 0 is "is an <error>".
  if (root->NameIs("error") == 0) {
    error = "identification failed: " + cli::SummarizeError(cli::ReadError(*root));
    devices_.clear();
    return false;
  }
  return true;
}

Json Station::Adapters() const {
  std::lock_guard guard(lock_);
  return adapters_;
}

std::vector<cli::DeviceRow> Station::Devices() const {
  std::lock_guard guard(lock_);
  return devices_;
}

std::optional<Json> Station::Catalog(std::string& error) {
  {
    std::lock_guard guard(lock_);
    // Once a catalog has been kept, it is returned without asking the component again.
    if (catalog_) return catalog_;
  }
  const std::string reply = session_.Execute("<catalog/>");
  std::optional<XmlObject> root = cli::ParseReply(reply, error);
  // An unreadable reply is not kept either; `error` is already set by ParseReply.
  if (!root) return std::nullopt;
  std::lock_guard guard(lock_);
  // A refused catalog is not kept: the next request asks again.
  Json document = cli::DevicesDocument("catalog", *root);
  if (root->NameIs("error") != 0) catalog_ = document;
  return document;
}

}  // namespace lanprobe::web
