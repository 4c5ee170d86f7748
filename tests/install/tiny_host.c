/* A minimal diagnostics host built against the installed header and pkg-config file. */
#include <lanprobe/lanprobe.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: tiny_host EXPECTED_VERSION\n");
    return 2;
  }
  /* Initialize takes an XML element naming the host component; it returns nothing checked here, so
     success is read only through IsInitialized. */
  Initialize("<init component=\"tiny_host\"/>");
  if (!IsInitialized()) {
    fprintf(stderr, "the component did not initialize\n");
    return 1;
  }
  const char* reply = ExecuteXMLCommand("<getDiagVersion/>");
  /* The test passes only if a reply came and holds the expected version text anywhere in it, as a
     plain substring. */
  const int found = reply != NULL && strstr(reply, argv[1]) != NULL;
  printf("%s\n", reply != NULL ? reply : "(no reply)");
  /* Called after the last use of reply. */
  FreeLastExecuteXMLCommandResult();
  Uninitialize(NULL);
  return found ? 0 : 1;
}
