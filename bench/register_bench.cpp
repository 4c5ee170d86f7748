// dupMacTest's register cost per run, side by side: the file ./dupmaclist.xml against the
// register in PostgreSQL, for registers of several sizes, with 1 and with 8 stations (processes)
// recording at once. The back ends take turns batch by batch (XML, PostgreSQL, XML, ...), so
// that a change in the machine's load reaches both alike. Driven by register_compare.sh, which
// starts a private server; run alone it needs a database it may fill.
//
//   register_bench --conninfo CONNINFO [--sizes 1000,100000,1000000] [--stations 1,8]
//                  [--rounds 3] [--runs 20] [--runs-large 1]
//
// A run is what dupMacTest asks of its register (OpenMacRegister, then Record) for an address
// not seen before, as each new system on a station brings, timed from the station's side: with
// several stations a run's time includes waiting for the others. --runs-large (runs per station
// and batch) applies from 1,000,000 entries, where one XML run takes a good part of a second and
// eight stations queue for the file's lock (which gives up after ten seconds).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "station_db/db_connection.h"
#include "station_db/schema.h"
#include "tc/network/mac_register.h"

namespace {

using lanprobe::DbConnection;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeRegister = 1000000;

struct Options {
  std::string conninfo;
  std::vector<std::size_t> sizes = {1000, 100000, 1000000};
  std::vector<int> stations = {1, 8};
  int rounds = 3;
  int runs = 20;
  int runsLarge = 1;
};

enum class BackEnd { kXml, kDatabase };

// "1000,100000": the numbers of a comma-separated list.
std::vector<std::size_t> Numbers(const std::string& text) {
  std::vector<std::size_t> numbers;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t comma = std::min(text.find(',', begin), text.size());
    numbers.push_back(std::strtoull(text.substr(begin, comma - begin).c_str(), nullptr, 10));
    begin = comma + 1;
  }
  return numbers;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--conninfo") {
      options.conninfo = value;
    } else if (name == "--sizes") {
      options.sizes = Numbers(value);
    } else if (name == "--stations") {
      options.stations.clear();
      for (std::size_t n : Numbers(value)) options.stations.push_back(static_cast<int>(n));
    } else if (name == "--rounds") {
      options.rounds = std::atoi(value);
    } else if (name == "--runs") {
      options.runs = std::atoi(value);
    } else if (name == "--runs-large") {
      options.runsLarge = std::atoi(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.conninfo.empty() && options.rounds > 0 && options.runs > 0 &&
         options.runsLarge > 0;
}

// The register's entries: addresses under 00-1B-21, each of a system named like a DMI UUID.
std::string EntryMac(std::size_t n) {
  char mac[32];
  std::snprintf(mac, sizeof mac, "00-1B-21-%02zX-%02zX-%02zX", (n >> 16) & 0xFF, (n >> 8) & 0xFF,
                n & 0xFF);
  return mac;
}

// ./dupmaclist.xml of `size` entries, as dupMacTest writes it.
void WriteXmlRegister(const std::filesystem::path& folder, std::size_t size) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "dupmaclist.xml", std::ios::binary | std::ios::trunc);
  out << "<DUPMACAddressList>\n";
  char line[160];
  for (std::size_t n = 1; n <= size; ++n) {
    std::snprintf(
        line, sizeof line,
        "  <MACAddress Index=\"%zu\" MAC=\"%s\" System=\"4c4c4544-0042-3510-8051-%012zx\"/>\n", n,
        EntryMac(n).c_str(), n % 5000);
    out << line;
  }
  out << "</DUPMACAddressList>\n";
}

std::string SchemaConninfo(const Options& options, std::size_t size) {
  return options.conninfo + " options='-c search_path=bench_" + std::to_string(size) + "'";
}

// A schema of `size` entries in the database, made afresh.
bool FillDatabaseRegister(const Options& options, std::size_t size) {
  const std::string schema = "bench_" + std::to_string(size);
  auto admin = DbConnection::Open(options.conninfo, {.statement = std::chrono::minutes(10)});
  if (!admin) {
    std::fprintf(stderr, "register_bench: %s\n", admin.failure().detail.c_str());
    return false;
  }
  for (const std::string& statement :
       {"DROP SCHEMA IF EXISTS " + schema + " CASCADE", "CREATE SCHEMA " + schema}) {
    if (auto done = (*admin)->Execute(statement); !done) {
      std::fprintf(stderr, "register_bench: %s\n", done.failure().detail.c_str());
      return false;
    }
  }
  auto db =
      DbConnection::Open(SchemaConninfo(options, size), {.statement = std::chrono::minutes(10)});
  if (!db || !lanprobe::InitRegisterSchema(**db)) {
    std::fprintf(stderr, "register_bench: cannot make the register's tables\n");
    return false;
  }
  // The same entries as the XML file's, made by the server itself.
  const auto filled = (*db)->Execute(
      "INSERT INTO lanprobe_register (mac, system_id, station, accepted)"
      " SELECT upper(format('00-1B-21-%s-%s-%s', lpad(to_hex((n >> 16) & 255), 2, '0'),"
      "   lpad(to_hex((n >> 8) & 255), 2, '0'), lpad(to_hex(n & 255), 2, '0'))),"
      "  '4c4c4544-0042-3510-8051-' || lpad(to_hex(n % 5000), 12, '0'), 'bench', true"
      " FROM generate_series(1, $1::bigint) AS n",
      {std::to_string(size)});
  if (!filled || !(*db)->Execute("ANALYZE lanprobe_register")) {
    std::fprintf(stderr, "register_bench: cannot fill the register\n");
    return false;
  }
  return true;
}

// One station: waits for the start, then records `runs` new addresses one after another,
// sending each run's milliseconds to `results`, negative for a run the register failed (the
// file's lock not had within its ten seconds, say). Exits 0 when every answer was "new".
[[noreturn]] void Station(const std::string& folder, const std::string& database, int station,
                          int batch, int runs, int start, int results) {
  if (::chdir(folder.c_str()) != 0) ::_exit(2);
  if (database.empty()) {
    ::unsetenv("LANPROBE_REGISTER");
  } else {
    ::setenv("LANPROBE_REGISTER", database.c_str(), 1);
  }
  char go = 0;
  if (::read(start, &go, 1) < 0) ::_exit(2);
  const std::string system = "bench-station-" + std::to_string(station);
  int status = 0;
  for (int run = 0; run < runs; ++run) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02-%02X-%02X-%02X-%02X-%02X", station & 0xFF,
                  (batch >> 8) & 0xFF, batch & 0xFF, (run >> 8) & 0xFF, run & 0xFF);
    const auto begin = Clock::now();
    bool failed = false;
    try {
      const lanprobe::MacRecordOutcome outcome =
          lanprobe::OpenMacRegister()->Record(mac, system, [] { return false; });
      if (outcome != lanprobe::MacRecordOutcome::kRecorded) status = 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "register_bench: station %d: %s\n", station, error.what());
      failed = true;
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (failed) ms = -ms;
    if (::write(results, &ms, sizeof ms) != sizeof ms) ::_exit(2);
  }
  ::_exit(status);
}

// Every run's milliseconds (negative: failed) of `stations` stations started at once; empty
// when the batch could not be run or a station was told something other than "new".
std::vector<double> Batch(const std::string& folder, const std::string& database, int stations,
                          int batch, int runs) {
  int start[2];
  int results[2];
  if (::pipe(start) != 0 || ::pipe(results) != 0) return {};
  std::vector<pid_t> children;
  for (int station = 0; station < stations; ++station) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      ::close(results[0]);
      Station(folder, database, station, batch, runs, start[0], results[1]);
    }
    if (child > 0) children.push_back(child);
  }
  ::close(start[0]);
  ::close(results[1]);
  ::close(start[1]);  // every station starts now
  std::vector<double> times;
  double ms = 0;
  while (::read(results[0], &ms, sizeof ms) == sizeof ms) times.push_back(ms);
  ::close(results[0]);
  bool failed = children.size() != static_cast<std::size_t>(stations);
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  if (failed) return {};
  return times;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

std::string Grouped(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: register_bench --conninfo CONNINFO [--sizes 1000,100000,1000000] "
                 "[--stations 1,8] [--rounds 3] [--runs 20] [--runs-large 1]\n");
    return 2;
  }
  char pattern[] = "/tmp/lp-register-bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 2;
  const std::filesystem::path work = pattern;

  // Samples by (size, stations, back end), gathered round by round; a failed run's time counts
  // as well, for it held its station as long.
  struct Samples {
    std::vector<double> ms;
    int failed = 0;
  };
  std::map<std::tuple<std::size_t, int, BackEnd>, Samples> samples;
  int batch = 0;
  bool failed = false;
  for (const std::size_t size : options.sizes) {
    std::fprintf(stderr, "register_bench: preparing registers of %s entries\n",
                 Grouped(size).c_str());
    if (!FillDatabaseRegister(options, size)) return 2;
    const int runs = size >= kLargeRegister ? options.runsLarge : options.runs;
    for (int round = 0; round < options.rounds && !failed; ++round) {
      for (const int stations : options.stations) {
        for (const BackEnd backEnd : {BackEnd::kXml, BackEnd::kDatabase}) {
          const bool xml = backEnd == BackEnd::kXml;
          // Each XML batch starts again from the register's size; the database keeps the few
          // hundred entries the batches add, which its index does not feel.
          const std::filesystem::path folder = work / ("xml-" + std::to_string(size));
          if (xml) WriteXmlRegister(folder, size);
          const std::vector<double> times = Batch(
              folder.string(), xml ? "" : SchemaConninfo(options, size), stations, ++batch, runs);
          if (times.empty()) {
            std::fprintf(stderr, "register_bench: a %s batch could not be run\n",
                         xml ? "XML" : "PostgreSQL");
            failed = true;
            break;
          }
          Samples& kept = samples[{size, stations, backEnd}];
          for (const double ms : times) {
            kept.ms.push_back(ms < 0 ? -ms : ms);
            if (ms < 0) ++kept.failed;
          }
        }
      }
    }
  }
  std::filesystem::remove_all(work);
  if (failed) return 1;

  std::printf("%-11s %-9s %-29s %-29s %s\n", "REGISTER", "STATIONS", "XML FILE ms/run",
              "POSTGRESQL ms/run", "XML / POSTGRESQL");
  std::printf("%-11s %-9s %-29s %-29s %s\n", "", "", "(mean    p90  runs failed)",
              "(mean    p90  runs failed)", "(means)");
  const auto cell = [](const Samples& kept) {
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f %7.1f %5zu %6d", Mean(kept.ms),
                  Percentile(kept.ms, 0.9), kept.ms.size(), kept.failed);
    return std::string(text);
  };
  for (const std::size_t size : options.sizes) {
    for (const int stations : options.stations) {
      const Samples& xml = samples[{size, stations, BackEnd::kXml}];
      const Samples& db = samples[{size, stations, BackEnd::kDatabase}];
      std::printf("%-11s %-9d %-29s %-29s %8.1f\n", Grouped(size).c_str(), stations,
                  cell(xml).c_str(), cell(db).c_str(),
                  Mean(db.ms) > 0 ? Mean(xml.ms) / Mean(db.ms) : 0.0);
    }
  }
  return 0;
}
