// TXPManifest: asks for the system's visual style of the controls.  Qt draws
// them in its own style anyway, so the component only has to exist.
#pragma once

#include "compat/rtl/classes.h"

class TXPManifest : public TComponent {
public:
    using TComponent::TComponent;
};
