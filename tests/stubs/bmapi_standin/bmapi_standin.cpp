// A scripted management library for tests: answers from a script file, logs every call.
//
// The script (named by BMAPI_STANDIN_SCRIPT, read afresh on each call) has one directive
// a line:
//   version <major> <minor> <build>
//   adapter <interface name> <handle>
//   phynic <physical NIC handle> <adapter handle it serves>
//   result <ordinal> <code>                 (default 0)
//   u32 <ordinal> <offset> <value>          (written into the record of that call)
//   str <ordinal> <offset> <text>           (rest of the line; \xNN escapes a byte)
// Each call appends "<ordinal> <arguments...>" to the file BMAPI_STANDIN_LOG names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "contracts/bmapi_abi.h"

namespace {

using lanprobe::bmapi::Handle;
using lanprobe::bmapi::ResultCode;

// One scripted write into a call's record: `bytes` are copied verbatim starting `offset` bytes in,
// so a u32 line yields four bytes and a str line its text plus a terminating zero.
struct Field {
  uint32_t offset;
  std::string bytes;
};

// A fresh copy is parsed on every read, so editing the file between calls changes later answers.
// Repeated adapter names or result ordinals replace earlier lines, while phynic and field lines
// accumulate in file order.
struct Script {
  uint32_t version[3] = {0, 0, 0};
  std::map<std::string, Handle> adapters;
  std::vector<std::pair<Handle, Handle>> phyNics;
  std::map<int, ResultCode> results;
  std::map<int, std::vector<Field>> fields;
};

// Turns each backslash, x and two further characters into one byte read as hex; e.g. "a\x00b"
// becomes 'a', a zero byte and 'b', so text can carry embedded zeros. Other backslashes pass
// through unchanged.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::strtoul(text.substr(i + 2, 2).c_str(), nullptr, 16)));
      // Skips the x and both digits; the loop's own increment then moves past the last of them.
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// With BMAPI_STANDIN_SCRIPT unset, or a file that cannot be opened, the script stays at its
// defaults: version 0 0 0, no adapters or physical NICs, result 0 for every call and no fields.
// Unknown directives and blank lines are ignored.
Script ReadScript() {
  Script script;
  const char* path = std::getenv("BMAPI_STANDIN_SCRIPT");
  if (path == nullptr) return script;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string directive;
    words >> directive;
    if (directive == "version") {
      words >> script.version[0] >> script.version[1] >> script.version[2];
    } else if (directive == "adapter") {
      std::string name;
      Handle handle = 0;
      words >> name >> handle;
      script.adapters[name] = handle;
    } else if (directive == "phynic") {
      Handle physical = 0;
      Handle adapter = 0;
      words >> physical >> adapter;
      script.phyNics.emplace_back(physical, adapter);
    } else if (directive == "result") {
      int ordinal = 0;
      ResultCode code = 0;
      words >> ordinal >> code;
      script.results[ordinal] = code;
    } else if (directive == "u32" || directive == "str") {
      int ordinal = 0;
      Field field{};
      words >> ordinal >> field.offset;
      if (directive == "u32") {
        uint32_t value = 0;
        words >> value;
        // Stores the lowest byte first; e.g. 0x01020304 becomes the bytes 04 03 02 01.
        for (int i = 0; i < 4; ++i) field.bytes.push_back(static_cast<char>(value >> (8 * i)));
      } else {
        std::string rest;
        // std::ws drops the blanks after the offset, so the text starts at its first non-blank
        // character; blanks inside it are kept.
        std::getline(words >> std::ws, rest);
        field.bytes = Unescaped(rest);
        // The terminator is written as well, so a str field ends as a C string inside the record.
        field.bytes.push_back('\0');
      }
      script.fields[ordinal].push_back(field);
    }
  }
  return script;
}

// The file is opened for appending on each call, so successive calls add lines rather than
// overwrite them; with the variable unset nothing is logged.
void Log(const std::string& line) {
  const char* path = std::getenv("BMAPI_STANDIN_LOG");
  if (path == nullptr) return;
  std::ofstream(path, std::ios::app) << line << '\n';
}

// Logs before reading the script, so a call is logged even when no result is scripted; ordinals
// without a result line answer 0.
ResultCode Answer(int ordinal, const std::string& arguments) {
  Log(std::to_string(ordinal) + arguments);
  const Script script = ReadScript();
  const auto found = script.results.find(ordinal);
  return found != script.results.end() ? found->second : 0;
}

// Reads the record's first four bytes, so every record passed here must be at least that large.
uint32_t VersionOf(const void* record) {
  uint32_t version = 0;
  std::memcpy(&version, record, sizeof version);
  return version;
}

// The arguments as the call log shows them, each after one blank. Built by appending: GCC 12
// at -O3 misreads a literal + string as an overlapping copy.
template <typename... Parts>
std::string Args(const Parts&... parts) {
  std::string text;
  ((text.append(" ").append(parts)), ...);
  return text;
}

// Logs the handle and, unless logVersion is false, the record's leading number as " v<n>". It then
// overlays every scripted field for the ordinal in file order, so a later overlapping field wins.
// The script must keep each offset plus its length within the caller's record.
ResultCode FillRecord(int ordinal, Handle handle, void* record, bool logVersion = true) {
  std::string arguments = Args(std::to_string(handle));
  if (logVersion) arguments.append(" v").append(std::to_string(VersionOf(record)));
  const ResultCode result = Answer(ordinal, arguments);
  Script script = ReadScript();
  for (const Field& field : script.fields[ordinal]) {
    std::memcpy(static_cast<char*>(record) + field.offset, field.bytes.data(), field.bytes.size());
  }
  return result;
}

ResultCode HandleOnly(int ordinal, Handle handle) {
  return Answer(ordinal, Args(std::to_string(handle)));
}

}  // namespace

extern "C" {

#define STANDIN_EXPORT __attribute__((visibility("default")))

// Returns no code, and its log line holds only the ordinal, with no arguments.
STANDIN_EXPORT void BmapiGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
  Log("1");
  const Script script = ReadScript();
  *major = script.version[0];
  *minor = script.version[1];
  *build = script.version[2];
}
STANDIN_EXPORT ResultCode BmapiInitialize() {
  return Answer(2, "");
}
STANDIN_EXPORT ResultCode BmapiUninitialize() {
  return Answer(3, "");
}
STANDIN_EXPORT ResultCode BmapiGetNumPhyNic(uint32_t* count) {
  // The log shows the value the caller left in *count, e.g. "4 preset7" for 7. The count returned
  // is the number of phynic lines, whatever result is scripted.
  const ResultCode result = Answer(4, " preset" + std::to_string(*count));
  *count = static_cast<uint32_t>(ReadScript().phyNics.size());
  return result;
}
STANDIN_EXPORT ResultCode BmapiGetAllPhyNic(void* buffer, uint32_t entries) {
  const ResultCode result = Answer(5, Args(std::to_string(entries)));
  const Script script = ReadScript();
  // Copies at most `entries` handles, each at the handle offset within its fixed-size entry; e.g.
  // three phynic lines and entries 2 fill only the first two entries. All other bytes keep what
  // the caller put there.
  for (uint32_t i = 0; i < entries && i < script.phyNics.size(); ++i) {
    std::memcpy(static_cast<char*>(buffer) + i * lanprobe::bmapi::kPhyNicListEntrySize +
                    lanprobe::bmapi::kPhyNicListHandleOffset,
                &script.phyNics[i].first, sizeof(Handle));
  }
  return result;
}
STANDIN_EXPORT ResultCode BmapiTestPhyLoopBackWithData(Handle handle, uint16_t type, void* buffer) {
  // Reads the whole 200 bytes: a shorter buffer shows up under the sanitizers.
  const char* bytes = static_cast<const char*>(buffer);
  // The log shows the text up to the first zero, then whether every byte after it up to the buffer
  // size is zero ("|zeros") or not ("|junk").
  const size_t length = ::strnlen(bytes, lanprobe::bmapi::kPhyLoopbackBufferSize);
  bool zeroTail = true;
  for (size_t i = length; i < lanprobe::bmapi::kPhyLoopbackBufferSize; ++i)
    zeroTail = zeroTail && bytes[i] == 0;
  return Answer(24, Args(std::to_string(handle), std::to_string(type), std::string(bytes, length))
                        .append(zeroTail ? " |zeros" : " |junk"));
}
STANDIN_EXPORT ResultCode BmapiGetHandleByServiceName(const char* name, Handle* handle) {
  const ResultCode result = Answer(43, std::string(" ") + name);
  const Script script = ReadScript();
  const auto found = script.adapters.find(name);
  // An unknown name leaves *handle untouched, and a scripted nonzero result takes precedence over
  // the default code.
  if (found == script.adapters.end()) return result != 0 ? result : 51;  // "NIC not found"
  *handle = found->second;
  return result;
}
STANDIN_EXPORT ResultCode BmapiInitDiag(Handle handle) {
  return HandleOnly(47, handle);
}
STANDIN_EXPORT ResultCode BmapiUnInitDiag(Handle handle) {
  return HandleOnly(48, handle);
}
STANDIN_EXPORT ResultCode BmapiGetPhyNic(Handle handle, void* record) {
  return FillRecord(51, handle, record);
}
STANDIN_EXPORT ResultCode BmapiGetASFTable(Handle handle, void* record) {
  // Unlike the other record calls, the record's leading four bytes are not logged.
  return FillRecord(52, handle, record, false);
}
STANDIN_EXPORT ResultCode BmapiTestControlRegistersEx(Handle handle) {
  return HandleOnly(55, handle);
}
STANDIN_EXPORT ResultCode BmapiTestMIIRegistersEx(Handle handle) {
  return HandleOnly(56, handle);
}
STANDIN_EXPORT ResultCode BmapiTestEEPROMEx(Handle handle) {
  return HandleOnly(57, handle);
}
STANDIN_EXPORT ResultCode BmapiTestInternalMemoryEx(Handle handle) {
  return HandleOnly(58, handle);
}
STANDIN_EXPORT ResultCode BmapiTestInterruptEx(Handle handle) {
  return HandleOnly(59, handle);
}
STANDIN_EXPORT ResultCode BmapiTestLoopBackEx(Handle handle, uint16_t type) {
  return Answer(60, Args(std::to_string(handle), std::to_string(type)));
}
STANDIN_EXPORT ResultCode BmapiTestCPUEx(Handle handle) {
  return HandleOnly(61, handle);
}
STANDIN_EXPORT ResultCode BmapiTestLEDsEx(Handle handle, uint16_t count) {
  return Answer(62, Args(std::to_string(handle), std::to_string(count)));
}
STANDIN_EXPORT ResultCode BmapiSuspendDriverEx(Handle handle) {
  return HandleOnly(63, handle);
}
STANDIN_EXPORT ResultCode BmapiResumeDriverEx(Handle handle) {
  return HandleOnly(64, handle);
}
STANDIN_EXPORT ResultCode BmapiGetFirmwareInfo(Handle handle, void* record) {
  return FillRecord(65, handle, record);
}
STANDIN_EXPORT ResultCode BmapiTestASF(Handle handle) {
  return HandleOnly(66, handle);
}
STANDIN_EXPORT ResultCode BmapiGetBRCMNicInfoEx(Handle handle, void* record) {
  return FillRecord(77, handle, record);
}
STANDIN_EXPORT ResultCode BmapiGetPhyNicRelation(Handle physical, void* record) {
  // Scripted fields are written first, then the adapter handle of each phynic line naming this
  // physical handle; if several lines match, the last one wins, and with none that slot keeps its
  // scripted or passed-in bytes.
  const ResultCode result = FillRecord(90, physical, record);
  const Script script = ReadScript();
  for (const auto& [candidate, adapter] : script.phyNics) {
    if (candidate == physical) {
      std::memcpy(static_cast<char*>(record) + lanprobe::bmapi::kRelationAdapterHandleOffset,
                  &adapter, sizeof adapter);
    }
  }
  return result;
}
STANDIN_EXPORT ResultCode BmapiGet5706FwInfo(Handle handle, void* record) {
  return FillRecord(104, handle, record);
}
STANDIN_EXPORT ResultCode BmapiGet57710FwInfo(Handle handle, void* record) {
  return FillRecord(116, handle, record);
}

}  // extern "C"
