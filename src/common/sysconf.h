// The system-configuration document (sysconf.xml, or the scrambled sysconf.dat).
#pragma once

#include "common/xml_object.h"

namespace lanprobe {

/// ./sysconf.xml read plain when it exists, else ./sysconf.dat unscrambled,
/// else an empty element. A malformed file raises ParseError.
XmlObject LoadSysconf();

}  // namespace lanprobe
