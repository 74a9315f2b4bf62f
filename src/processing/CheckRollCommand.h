#pragma once

#include "kit/foundation/Object.h"

namespace lumivane {

// Asks the processing thread to read the camera roll again and check that shots can be
// written, after pictures could not be saved. Like a delete command it is not bounded and
// takes no part in the saving indicator's count.
class CheckRollCommand final : public kit::Object {
public:
    std::string_view className() const override { return "CheckRollCommand"; }
};

}
