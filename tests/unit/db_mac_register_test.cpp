// The register on PostgreSQL as dupMacTest sees it, without a server: which back end the
// setting chooses, and what each answer of the database comes to.
#include "tc/network/db_mac_register.h"

#include <gtest/gtest.h>

#include <string>

#include "common/mda_error.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/xml_mac_register.h"

namespace lanprobe {
namespace {

// OpenMacRegister must choose the XML register when LANPROBE_REGISTER is unset or empty, and the
// database register when it holds a connection string. ScopedEnv sets the value for one case.
TEST(DbMacRegisterTest, TheSettingChoosesTheBackEnd) {
  struct Case {
    const char* value;  // nullptr: unset
    bool database;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"dbname=lanprobe", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    testing::ScopedEnv setting("LANPROBE_REGISTER", c.value);
    const std::unique_ptr<MacRegister> chosen = OpenMacRegister();
    EXPECT_EQ(dynamic_cast<DbMacRegister*>(chosen.get()) != nullptr, c.database);
    EXPECT_EQ(dynamic_cast<XmlMacRegister*>(chosen.get()) != nullptr, !c.database);
  }
}

// DbRecordOutcome maps each RecordVerdict one to one onto a MacRecordOutcome and maps a canceled
// failure to kCanceled. Every other failure kind must throw an MdaError instead.
TEST(DbMacRegisterTest, EveryAnswerBecomesAVerdictACancelOrAClearCaption) {
  const RecordVerdict verdicts[] = {RecordVerdict::kRecorded, RecordVerdict::kKnown,
                                    RecordVerdict::kDuplicate};
  const MacRecordOutcome outcomes[] = {MacRecordOutcome::kRecorded, MacRecordOutcome::kKnown,
                                       MacRecordOutcome::kDuplicate};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DbRecordOutcome(RecordOutcome{verdicts[i], {}}), outcomes[i]);
  }
  EXPECT_EQ(DbRecordOutcome(DbFailure{DbFailureKind::kCanceled, "c", "d", {}}),
            MacRecordOutcome::kCanceled);

  // The four connection failures share one caption. A schema failure gets one of two captions,
  // chosen by its detail text. Refused and invalid records share a third caption.
  constexpr const char* kUnreachable = "Could not reach the duplicate MAC address register";
  struct Case {
    DbFailureKind kind;
    const char* detail;
    const char* caption;
  };
  const Case cases[] = {
      {DbFailureKind::kNoLibrary, "libpq5 is not installed", kUnreachable},
      {DbFailureKind::kUnreachable, "connection refused", kUnreachable},
      {DbFailureKind::kTimedOut, "no connection within 5000 ms", kUnreachable},
      {DbFailureKind::kLost, "server closed the connection", kUnreachable},
      {DbFailureKind::kSchema, "the register tables are missing: run lanprobe register init",
       "The duplicate MAC address register has no tables: run lanprobe register init"},
      {DbFailureKind::kSchema, "version mismatch: the database holds version 2",
       "The duplicate MAC address register's tables are of another lanprobe version"},
      {DbFailureKind::kRefused, "permission denied for table lanprobe_register",
       "The duplicate MAC address register refused the record"},
      {DbFailureKind::kInvalid, "a text holds a NUL byte",
       "The duplicate MAC address register refused the record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    // The detail carries extra connection text to check that it passes through unchanged, while
    // the failure's own caption is replaced by the mapped one.
    const std::string detail = std::string("host=db password=***: ") + c.detail;
    try {
      DbRecordOutcome(DbFailure{c.kind, "the layer's own caption", detail, {}});
      // Reaching this line means nothing was thrown, which fails the case.
      ADD_FAILURE() << "no error raised";
    } catch (const MdaError& error) {
      EXPECT_EQ(error.Caption(), c.caption);
      EXPECT_EQ(error.Detail(), detail);
    }
  }
}

// Recording against a socket folder that does not exist must throw with the unreachable caption.
// The detail must name the host but must not contain the password given in the connection string.
TEST(DbMacRegisterTest, ADatabaseThatIsNotThereFailsTheRecordWithoutItsPassword) {
  // A socket folder that does not exist: libpq fails at once, whichever way it was reached.
  DbMacRegister reg("host=/nonexistent/lanprobe-test port=5 password=sekrit-9137");
  try {
    reg.Record("02-00-00-00-00-01", "S", [] { return false; });
    ADD_FAILURE() << "no error raised";
  } catch (const MdaError& error) {
    EXPECT_EQ(error.Caption(), std::string("Could not reach the duplicate MAC address register"));
    EXPECT_NE(error.Detail().find("host=/nonexistent/lanprobe-test"), std::string::npos)
        << error.Detail();
    EXPECT_EQ(error.Detail().find("sekrit-9137"), std::string::npos) << error.Detail();
  }
}

}  // namespace
}  // namespace lanprobe
