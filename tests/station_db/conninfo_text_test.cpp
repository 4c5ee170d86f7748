// Connection strings as shown: no password in any form, everything else kept.
#include "station_db/conninfo_text.h"

#include <gtest/gtest.h>

namespace lanprobe {
namespace {

struct RedactionCase {
  const char* conninfo;
  const char* shown;
};

TEST(ConninfoText, ShowsEverythingButPasswords) {
  const RedactionCase cases[] = {
      {"", "(libpq defaults)"},
      {"host=db1 dbname=factory", "host=db1 dbname=factory"},
      {"host=db1 password=s3cret user=u", "host=db1 password=*** user=u"},
      {"password = s3cret host=db1", "password = *** host=db1"},
      {"host=db1 password='se cr\\'et' user=u", "host=db1 password=*** user=u"},
      {"host=db1 password='open quote user=u", "host=db1 password=***"},
      {"host=db1 password=a\\ b user=u", "host=db1 password=*** user=u"},
      {"host=db1 PASSWORD=s3cret", "host=db1 PASSWORD=***"},
      {"host=db1 sslpassword=keypass sslkey=/k", "host=db1 sslpassword=*** sslkey=/k"},
      {"password=a&b host=db1", "password=*** host=db1"},
      {"postgresql://u:s3cret@db1/factory", "postgresql://u:***@db1/factory"},
      {"postgres://u:s3c%40ret@db1:5433/factory", "postgres://u:***@db1:5433/factory"},
      {"postgresql://u@db1/factory", "postgresql://u@db1/factory"},
      {"postgresql://db1/factory?user=u&password=s3cret&sslmode=require",
       "postgresql://db1/factory?user=u&password=***&sslmode=require"},
      {"postgresql://db1/factory?pass%77ord=s3cret", "postgresql://db1/factory?pass%77ord=***"},
      {"postgresql://u:pa?ss@db1/factory", "postgresql://u:***@db1/factory"},
      {"postgresql://db1?user=u&sslpassword=k", "postgresql://db1?user=u&sslpassword=***"},
      {"POSTGRESQL://u:s3cret@db1", "POSTGRESQL://u:***@db1"},
      {"dbname=postgresql://u:s3cret@db1/f", "dbname=postgresql://u:***@db1/f"},
  };
  for (const RedactionCase& c : cases) {
    EXPECT_EQ(RedactedConninfo(c.conninfo), c.shown) << c.conninfo;
  }
}

TEST(ConninfoText, MasksSecretsInOtherTextsInEveryFormLibpqReadsThem) {
  // libpq's parse errors quote parts of the string: the raw, unquoted and decoded forms.
  const RedactionCase cases[] = {
      {"password='se cr\\'et'", "x se cr'et x"},
      {"password='se cr\\'et'", "x 'se cr\\'et' x"},
      {"postgresql://u:s3c%40ret@db1", "x s3c@ret x"},
      {"postgresql://u:s3c%40ret@db1", "x s3c%40ret x"},
  };
  for (const RedactionCase& c : cases) {
    EXPECT_EQ(WithoutSecrets(c.shown, c.conninfo), "x *** x") << c.conninfo;
  }
  EXPECT_EQ(WithoutSecrets("host db1 is down", "host=db1"), "host db1 is down");
}

}  // namespace
}  // namespace lanprobe
