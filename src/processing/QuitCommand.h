#pragma once

#include "kit/foundation/Object.h"

namespace lumivane {

// Tells the processing thread to stop once every record queued before it is handled.
class QuitCommand final : public kit::Object {
public:
    std::string_view className() const override { return "QuitCommand"; }
};

}
