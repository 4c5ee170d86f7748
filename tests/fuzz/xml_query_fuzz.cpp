// libFuzzer target: path and filter queries over a parsed document. The input is a path line, a
// filter line, then the document.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_object.h"
#include "common/xml_query.h"
#include "common/xml_writer.h"
#include "fuzz_support.h"

using lanprobe::fuzz::Expect;

namespace {

void Query(lanprobe::XmlObject& root, std::string_view path, std::string_view filter) {
  const std::vector<lanprobe::XmlObject*> found = lanprobe::Select(root, path, filter);
  const std::vector<const lanprobe::XmlObject*> foundConst =
      lanprobe::Select(static_cast<const lanprobe::XmlObject&>(root), path, filter);
  Expect(found.size() == foundConst.size(), "both forms of Select find the same elements");
  for (size_t i = 0; i < found.size(); ++i) {
    Expect(found[i] == foundConst[i], "both forms of Select answer them in the same order");
    // The filter applies to the elements of the last step, so each of them satisfies it.
    Expect(lanprobe::Matches(*found[i], filter), "every element selected matches the filter");
  }
  const lanprobe::XmlObject* first = lanprobe::SelectFirst(root, path, filter);
  Expect(first == (found.empty() ? nullptr : found.front()), "SelectFirst is Select's first");
  (void)lanprobe::GetValue(root, path, "default");
  (void)lanprobe::GetPropertyValue(root, filter);
  if (!found.empty()) (void)lanprobe::ToString(*found.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = lanprobe::fuzz::AsText(data, size);
  std::string_view rest = input;
  const std::string_view path = lanprobe::fuzz::TakeLine(rest);
  const std::string_view filter = lanprobe::fuzz::TakeLine(rest);
  lanprobe::XmlObject root;
  try {
    root = lanprobe::XmlObject(std::string(rest));
  } catch (const std::exception&) {
    // The queries still run, on an empty element.
  }
  try {
    Query(root, path, filter);
  } catch (const lanprobe::ParseError&) {
    // A filter that is not attribute syntax; anything else that escapes is a fault.
  }
  return 0;
}
