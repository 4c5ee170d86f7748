// libFuzzer target: any bytes through the XML parser, the writer and the filter parser.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "common/xml_object.h"
#include "common/xml_query.h"
#include "common/xml_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    lanprobe::XmlObject element(text);
    const std::string written = lanprobe::ToString(element);
    lanprobe::XmlObject again(written);
    (void)lanprobe::Matches(element, text);
  } catch (const std::exception&) {
    // Malformed input is expected; only crashes and sanitizer reports count.
  }
  return 0;
}
