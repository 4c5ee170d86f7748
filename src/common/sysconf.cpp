// Loading the system-configuration document.
#include "common/sysconf.h"

#include "common/file_system.h"

namespace lanprobe {

XmlObject LoadSysconf() {
  XmlObject element;
  if (FileExists("sysconf.xml")) {
    element.LoadFile("sysconf.xml");
  } else if (FileExists("sysconf.dat")) {
    element.LoadFile("sysconf.dat", /*scrambled=*/true);
  }
  return element;
}

}  // namespace lanprobe
