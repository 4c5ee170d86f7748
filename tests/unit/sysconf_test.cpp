// Tests of loading the system-configuration document.
#include "common/sysconf.h"

#include <gtest/gtest.h>

#include "common/xml_object.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

// The look-up reads from the current directory, which the entered temp dir provides. With no file
// it gives an empty document, and sysconf.xml takes precedence over the scrambled sysconf.dat.
TEST(SysconfTest, PlainFileFirstThenScrambledThenEmpty) {
  testing::ScopedTempDir dir(/*enter=*/true);
  EXPECT_TRUE(LoadSysconf().IsEmpty());

  ASSERT_TRUE(XmlObject("<sysconf><model>dat</model></sysconf>").SaveFile("sysconf.dat", true));
  // The saved .dat file is scrambled, so its plain tag text is absent.
  EXPECT_EQ(dir.Read("sysconf.dat").find("<model>"), std::string::npos);
  XmlObject fromDat = LoadSysconf();
  EXPECT_EQ(fromDat.name, "sysconf");
  EXPECT_EQ(fromDat.Children()[0].value, "dat");

  dir.Write("sysconf.xml", "<sysconf><model>xml</model></sysconf>");
  XmlObject fromXml = LoadSysconf();
  EXPECT_EQ(fromXml.Children()[0].value, "xml");
}

TEST(SysconfTest, MalformedFileRaises) {
  testing::ScopedTempDir dir(/*enter=*/true);
  // Truncated XML raises ParseError instead of yielding an empty document.
  dir.Write("sysconf.xml", "<sysconf><model>");
  EXPECT_THROW(LoadSysconf(), ParseError);
}

}  // namespace
}  // namespace lanprobe
