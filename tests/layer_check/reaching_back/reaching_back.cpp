// Not built: the layer check's own test reads it.  A Qt-free folder that may
// include only compat/rtl, reaching up into the window and into Qt.
#include <QString>

#include "compat/rtl/sysutils.h"
#include "window/form1.h"
