// The component's lifecycle and result-string rules, driven through the C exports.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

using LifecycleAbiTest = ComponentFixture;

// "Www Mmm dd hh:mm:ss yyyy": A letters, a lower-case letters, 9 digits, d digit or blank.
bool IsCtimeText(const std::string& text) {
  // The shape has 24 characters. Index 8 is the first digit of the day, the only place a blank is
  // allowed, because ctime pads single-digit days with a space there.
  const std::string shape = "Aaa Aaa dd 99:99:99 9999";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Characters in the shape that are not A, a, 9 or d, namely the spaces and colons, must match
    // the text exactly.
    const bool fits = shape[i] == 'A'   ? std::isupper(c) != 0
                      : shape[i] == 'a' ? std::islower(c) != 0
                      : shape[i] == '9' ? std::isdigit(c) != 0
                      : shape[i] == 'd' ? (std::isdigit(c) != 0 || (i == 8 && c == ' '))
                                        : c == static_cast<unsigned char>(shape[i]);
    if (!fits) return false;
  }
  return true;
}

// The reply is only valid as head, then exactly 24 ctime characters, then tail. The length check
// comes first so that compare and substr at head.size() + 24 stay inside the string.
bool IsUninitializedDocument(const std::string& reply) {
  const std::string head = "<error caption=\"Uninitialized Test Component\" time=\"";
  const std::string tail = "\" errorCode=\"000000\"/>\n";
  return reply.size() == head.size() + 24 + tail.size() && reply.rfind(head, 0) == 0 &&
         reply.compare(head.size() + 24, tail.size(), tail) == 0 &&
         IsCtimeText(reply.substr(head.size(), 24));
}

// A callback that answers nothing; it is only used so that RegisterCallback has something to
// register.
char* SilentCallback(const char*) {
  return nullptr;
}

TEST_F(LifecycleAbiTest, CommandsWithoutAComponentAnswerTheUninitializedDocument) {
  EXPECT_FALSE(api().IsInitialized());
  // Before Initialize, both Execute and RegisterCallback answer the uninitialized document with a
  // timestamp. After Uninitialize they answer it again.
  EXPECT_TRUE(IsUninitializedDocument(library().Execute("<getDiagVersion/>")));
  EXPECT_TRUE(IsUninitializedDocument(library().RegisterCallback(SilentCallback)));

  api().Initialize("<init/>");
  EXPECT_TRUE(api().IsInitialized());
  api().Uninitialize(nullptr);
  EXPECT_FALSE(api().IsInitialized());
  EXPECT_TRUE(IsUninitializedDocument(library().Execute("<getDiagVersion/>")));
}

TEST_F(LifecycleAbiTest, SetCallbackAcknowledges) {
  api().Initialize("<init component='lanprobe.so'/>");
  EXPECT_EQ(library().RegisterCallback(SilentCallback),
            "<diagOutput type=\"setCallback\" status=\"Success\"/>\n");
}

// Results are kept on a stack: each Free call releases the newest result, so the older pointer
// stays valid.
TEST_F(LifecycleAbiTest, ResultsAreReleasedNewestFirst) {
  api().Initialize("<init/>");
  const char* first = api().ExecuteXMLCommand("<getDiagVersion/>");
  const char* second = api().ExecuteXMLCommand("<getDiagVersion a='1'/>");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each call returns its own buffer, so the two results never share memory.
  EXPECT_NE(first, second);
  api().FreeLastExecuteXMLCommandResult();
  // The first result must still be readable (a sanitizer build catches a wrong release).
  EXPECT_STREQ(first, "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>");
  api().FreeLastExecuteXMLCommandResult();
  api().FreeLastExecuteXMLCommandResult();  // empty stack: nothing happens
  // This test registered no callback, and the call is only required to return.
  api().FreeLastSetCallbackResult();
}

TEST_F(LifecycleAbiTest, MalformedInputNeverEscapesAsAnException) {
  api().Initialize("<init component=");  // malformed: read as no attributes
  ASSERT_TRUE(api().IsInitialized());
  // Truncated, empty, nested-bracket and unquoted-attribute commands each still answer a document
  // containing "<error ".
  for (const char* command : {"<runTest", "", "<<>>", "<a b=c/>"}) {
    const std::string reply = library().Execute(command);
    EXPECT_NE(reply.find("<error "), std::string::npos) << command;
  }
  // A null command still yields a reply the caller must free.
  const char* reply = api().ExecuteXMLCommand(nullptr);
  ASSERT_NE(reply, nullptr);
  api().FreeLastExecuteXMLCommandResult();
  // An unreadable uninit document still uninitializes, and Initialize(nullptr) initializes.
  api().Uninitialize("<<<");
  EXPECT_FALSE(api().IsInitialized());
  api().Initialize(nullptr);
  EXPECT_TRUE(api().IsInitialized());
}

TEST_F(LifecycleAbiTest, SavesAndRestoresThroughPersistentFilename) {
  api().Initialize("<init component='lanprobe.so'/>");
  // Initializing while already initialized does not write the named file.
  api().Initialize("<init persistentFilename='first.bin'/>");  // the first is not saved
  EXPECT_FALSE(std::filesystem::exists("first.bin"));
  api().Uninitialize("<uninit persistentFilename='saved.bin'/>");
  const std::string saved = workDir_.Read("saved.bin");
  // Tag 3 (a new object), index 0, then the class name as a length-prefixed text.
  const std::string header =
      std::string("\x03\x00\x00\x00\x00\x14\x00\x00\x00", 9) + "NetworkTestComponent";
  // The length field is 0x14, which is 20, the number of characters in NetworkTestComponent,
  // stored low byte first. The literal is built with an explicit size of 9 because its zero bytes
  // would otherwise cut it short.
  EXPECT_EQ(saved.substr(0, header.size()), header);

  api().Initialize("<init persistentFilename='saved.bin'/>");
  EXPECT_TRUE(api().IsInitialized());
  // This file copies the header but claims a length of 0x7fffffff, far more than the file holds.
  // Loading it, like loading a missing file, still leaves the component initialized.
  workDir_.Write("garbage.bin", "\x03\x00\x00\x00\x00\xff\xff\xff\x7f");
  api().Initialize("<init persistentFilename='garbage.bin'/>");
  EXPECT_TRUE(api().IsInitialized());
  api().Initialize("<init persistentFilename='missing.bin'/>");
  EXPECT_TRUE(api().IsInitialized());
}

TEST_F(LifecycleAbiTest, FailureMarkerIsWrittenOnceInFactoryDiagnosticsMode) {
  ScopedEnv cd("QXDIAGS_CD", "1");
  workDir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  // A null name and a name that climbs out of the directory write nothing; the check at the end
  // confirms nothing appeared in the parent directory.
  api().CreateTestComponentFailureLogFile(nullptr);
  api().CreateTestComponentFailureLogFile("../escape.so");
  api().CreateTestComponentFailureLogFile("lanprobe.so");
  // The marker holds the version document followed by a newline.
  const std::string marker = "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>\n";
  EXPECT_EQ(workDir_.Read("lanprobe.so.failure.version"), marker);
  // Overwriting the marker and calling again shows that an existing marker is left as it is.
  workDir_.Write("lanprobe.so.failure.version", "untouched");
  api().CreateTestComponentFailureLogFile("lanprobe.so");
  EXPECT_EQ(workDir_.Read("lanprobe.so.failure.version"), "untouched");
  EXPECT_FALSE(
      std::filesystem::exists(workDir_.path().parent_path() / "escape.so.failure.version"));
}

// MdaFree accepts null, and the translator and repository setters accept null or a language code;
// this test only requires that each call returns.
TEST_F(LifecycleAbiTest, MemoryHelpersShareTheHeap) {
  void* block = api().MdaAlloc(64);
  ASSERT_NE(block, nullptr);
  api().MdaFree(block);
  api().MdaFree(nullptr);
  api().InitializeTCTranslator(nullptr);
  api().InitializeTCTranslator("fr");
  api().SetDataRepositoryProvider(nullptr);
}

}  // namespace
}  // namespace lanprobe::testing
