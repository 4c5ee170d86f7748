// The tests of the component's catalog and their parameters, for `lanprobe run --help`.
#include "catalog_help.h"

#include <exception>

#include "component_session.h"
#include "device_table.h"
#include "parameter_check.h"
#include "text_table.h"
#include "xml_reply.h"

namespace lanprobe::cli {
namespace {

constexpr const char* kIndent = "  ";

std::string Unlisted(const std::string& why) {
  std::string text = "Tests: they could not be listed (";
  return text.append(why).append(").\n");
}

}  // namespace

std::string FormatCatalogHelp(const std::vector<TestEntry>& tests) {
  if (tests.empty()) return "Tests: the component's catalog lists none.\n";
  TextTable table({"TEST", "CAPTION", "PARAMETERS (NAME=VALUE)"});
  for (const TestEntry& test : tests) {
    std::string parameters;
    for (const std::string& parameter : DescribeParameters(test)) {
      if (parameter.starts_with("--")) continue;  // every test's own options, listed above
      if (!parameters.empty()) parameters += "; ";
      parameters += parameter;
    }
    table.AddRow({test.name, test.caption, parameters.empty() ? "-" : parameters});
  }
  std::string text =
      "Tests of the component's catalog (adapters offer them in factory mode; `lanprobe "
      "--factory id`\nshows which adapter offers which):\n";
  const std::string rendered = table.Render();
  size_t start = 0;
  while (start < rendered.size()) {
    const size_t end = rendered.find('\n', start);
    text.append(kIndent).append(rendered, start, end - start + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text;
}

std::string LoadCatalogHelp() {
  try {
    std::string error;
    const std::unique_ptr<ComponentSession> session = ComponentSession::Open({}, error);
    if (!session) return Unlisted(error);
    std::string problem;
    const std::optional<XmlObject> reply = ParseReply(session->Execute("<catalog/>"), problem);
    if (!reply) return Unlisted(problem);
    if (reply->NameIs("error") == 0) return Unlisted(SummarizeError(ReadError(*reply)));
    const std::vector<DeviceRow> devices = ReadDevices(*reply);
    if (devices.empty()) return Unlisted("the catalog holds no template device");
    return FormatCatalogHelp(devices.front().tests);
  } catch (const std::exception& error) {
    return Unlisted(error.what());
  }
}

}  // namespace lanprobe::cli
