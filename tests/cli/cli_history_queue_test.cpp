// The run history's local queue as units: appends under the lock, a torn last line, bounds,
// files that are not the queue, and rewrites that race with appends losing nothing.
#include "history/history_queue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "history/history_recorder.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::cli {
namespace {

using testing::ScopedTempDir;

// Reads up to 100000 lines and expects the read to succeed.
std::vector<std::string> ReadAll(HistoryQueue& queue) {
  std::vector<std::string> lines;
  std::string error;
  EXPECT_TRUE(queue.Read(100000, lines, error)) << error;
  return lines;
}

TEST(HistoryQueue, RewriteTakesOutWhatWasTakenAndSetsAsideTheRefused) {
  ScopedTempDir dir;
  // Neither folder exists yet; Append makes them.
  HistoryQueue queue(dir.File("state/lanprobe/queue.jsonl"));
  for (const char* line : {"a", "b", "c"}) {
    ASSERT_EQ(queue.Append(line).status, AppendStatus::kAppended) << line;
  }
  // The folder lanprobe makes is private; so is the file.
  struct stat folder {};
  ASSERT_EQ(::stat(dir.File("state/lanprobe").c_str(), &folder), 0);
  // The folder is 0700 and the file 0600.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::status(queue.path()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(queue.Count(), 3u);

  std::vector<std::string> lines;
  std::string error;
  // Read returns the first two lines and removes nothing; removal happens only in Settle.
  ASSERT_TRUE(queue.Read(2, lines, error)) << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  // Appended after the read, so Settle must keep a line it was not told about.
  ASSERT_EQ(queue.Append("d").status, AppendStatus::kAppended);
  QueueSettled settled;
  // a is removed and b set aside; c and the later d are left.
  ASSERT_TRUE(queue.Settle({"a"}, {"b"}, settled, error)) << error;
  EXPECT_EQ((std::vector<std::size_t>{settled.removed, settled.setAside, settled.left}),
            (std::vector<std::size_t>{1, 1, 2}));
  EXPECT_EQ(ReadAll(queue), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(queue.Count(), 2u);
  // Set-aside lines go to the queue's path plus ".rejected".
  EXPECT_EQ(dir.Read("state/lanprobe/queue.jsonl.rejected"), "b\n");
  // The temporary rewrite file is gone once Settle returns.
  EXPECT_FALSE(std::filesystem::exists(queue.path() + ".rewrite"));
}

TEST(HistoryQueue, ATornLastLineStaysALineOfItsOwn) {
  ScopedTempDir dir;
  // A line cut mid-write, with no newline.
  const std::string torn = R"({"v":1,"id":"half)";
  dir.Write("queue.jsonl", "first\n" + torn);
  HistoryQueue queue(dir.File("queue.jsonl"));
  EXPECT_EQ(ReadAll(queue), (std::vector<std::string>{"first", torn}));
  // The next record never continues the torn one.
  ASSERT_EQ(queue.Append("second").status, AppendStatus::kAppended);
  // Append put a newline before its own line, so the torn one stays separate.
  EXPECT_EQ(dir.Read("queue.jsonl"), "first\n" + torn + "\nsecond\n");
  EXPECT_EQ(ReadAll(queue), (std::vector<std::string>{"first", torn, "second"}));
}

TEST(HistoryQueue, BoundsAreKept) {
  ScopedTempDir dir;
  QueueLimits limits;
  limits.maxBytes = 20;
  limits.maxLineBytes = 8;
  HistoryQueue queue(dir.File("queue.jsonl"), limits);
  struct Case {
    const char* line;
    AppendStatus status;
    const char* message;
  };
  // Each line takes its length plus a newline: two 8-byte lines make 9 + 9 = 18 bytes, and "xyz"
  // needs 4, so 22 would pass the 20-byte maximum. Lines with a newline inside and empty lines are
  // refused.
  const Case cases[] = {
      {"12345678", AppendStatus::kAppended, ""},
      {"123456789", AppendStatus::kTooLong, "longer than 8 bytes"},
      {"a\nb", AppendStatus::kFailed, "one line"},
      {"", AppendStatus::kFailed, "one line"},
      {"abcdefgh", AppendStatus::kAppended, ""},
      // 18 bytes are in: two more do not fit.
      {"xyz", AppendStatus::kFull, "is full (18 bytes, at most 20)"},
  };
  for (const Case& c : cases) {
    const AppendResult result = queue.Append(c.line);
    EXPECT_EQ(result.status, c.status) << c.line;
    // An empty expected message is found in any message.
    EXPECT_NE(result.message.find(c.message), std::string::npos)
        << c.line << ": " << result.message;
  }
  // Only the two appended lines reached the file.
  EXPECT_EQ(dir.Read("queue.jsonl"), "12345678\nabcdefgh\n");

  // A line longer than a record may be (written by something else) is dropped: a read never
  // returns it, a rewrite never carries it on.
  dir.Write("queue.jsonl", "ok\n" + std::string(100, 'x') + "\nalso\n");
  EXPECT_EQ(ReadAll(queue), (std::vector<std::string>{"ok", "also"}));
  QueueSettled settled;
  std::string error;
  ASSERT_TRUE(queue.Settle({"ok"}, {}, settled, error)) << error;
  // The overlong line counts as dropped, not removed or set aside, and is gone from the rewritten
  // file.
  EXPECT_EQ(settled.dropped, 1u);
  EXPECT_EQ(dir.Read("queue.jsonl"), "also\n");
}

TEST(HistoryQueue, NothingButARegularFileAtThePathIsTouched) {
  ScopedTempDir dir;
  dir.Write("other", "precious\n");
  std::filesystem::create_symlink(dir.File("other"), dir.File("link"));
  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // A symlink, a folder and a FIFO are each refused by every operation.
  for (const char* name : {"link", "folder", "fifo"}) {
    HistoryQueue queue(dir.File(name));
    EXPECT_EQ(queue.Append("record").status, AppendStatus::kFailed) << name;
    std::vector<std::string> lines;
    std::string error;
    EXPECT_FALSE(queue.Read(10, lines, error)) << name;
    QueueSettled settled;
    EXPECT_FALSE(queue.Settle({"precious"}, {}, settled, error)) << name;
    EXPECT_EQ(queue.Count(), 0u) << name;
  }
  // The symlink's target is unchanged and the link is still a link.
  EXPECT_EQ(dir.Read("other"), "precious\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
}

// Rewrites replace the file while other threads append to it: an append that opened the old
// file must notice and go to the new one, or its record would vanish with the old file.
TEST(HistoryQueue, AppendsDuringRewritesAreNeverLost) {
  ScopedTempDir dir;
  const std::string path = dir.File("queue.jsonl");
  constexpr int kWriters = 4;
  constexpr int kEach = 150;
  // Writers still appending; each one decrements after its last append.
  std::atomic<int> writing{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      HistoryQueue queue(path);
      for (int i = 0; i < kEach; ++i) {
        const std::string line = "w" + std::to_string(w) + "-" + std::to_string(i);
        EXPECT_EQ(queue.Append(line).status, AppendStatus::kAppended) << line;
      }
      --writing;
    });
  }
  std::multiset<std::string> taken;
  // Each writer and the drain use their own HistoryQueue object on the same path.
  HistoryQueue drain(path);
  // Bounded: the writers end, and the last rounds empty the queue.
  for (int round = 0; round < 100000; ++round) {
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(drain.Read(40, lines, error)) << error;
    // A writer can finish between the Read and this check, so a last line may still be left; the
    // ReadAll after the joins collects it.
    if (lines.empty() && writing == 0) break;
    const std::set<std::string> batch(lines.begin(), lines.end());
    QueueSettled settled;
    ASSERT_TRUE(drain.Settle(batch, {}, settled, error)) << error;
    // Each line taken is removed.
    EXPECT_EQ(settled.removed, batch.size());
    taken.insert(batch.begin(), batch.end());
  }
  for (std::thread& writer : writers) writer.join();
  for (const std::string& line : ReadAll(drain)) taken.insert(line);
  std::multiset<std::string> appended;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i)
      appended.insert("w" + std::to_string(w) + "-" + std::to_string(i));
  }
  // A multiset, so any line taken twice would also fail the comparison.
  EXPECT_EQ(taken, appended);
}

TEST(HistoryQueue, AFullQueueIsSaidLoudlyAndTheRunGoesUnrecorded) {
  ScopedTempDir dir;
  QueueLimits limits;
  // A 64-byte maximum, which the test expects this record's line not to fit.
  limits.maxBytes = 64;
  std::vector<std::string> told;
  HistoryRecorder recorder(
      {"host=/nowhere password=hush", dir.File("queue.jsonl")},
      [&told](const std::string& line) { told.push_back(line); }, limits);
  HistoryRecord record;
  record.recordId = "id";
  record.test = "linkTest";
  record.adapter = "eth1";
  EXPECT_FALSE(recorder.Record(record));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("QUEUE FULL, the run of linkTest on eth1 is NOT recorded"),
            std::string::npos)
      << told[0];
  EXPECT_EQ(told[0].find("hush"), std::string::npos) << told[0];
  // Nothing was written: the file is either missing or empty.
  EXPECT_FALSE(std::filesystem::exists(dir.File("queue.jsonl")) &&
               std::filesystem::file_size(dir.File("queue.jsonl")) > 0);
}

}  // namespace
}  // namespace lanprobe::cli
