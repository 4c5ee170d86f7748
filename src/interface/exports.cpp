// The C exports of the component (being built).
#include "lanprobe/lanprobe.h"
