#pragma once

#include "kit/foundation/Object.h"

#include <string>
#include <vector>

namespace lumivane {

// A request, queued behind the shots before it, to delete files on the processing thread.
// Holds its own copy of the paths; immutable once made.
class DeleteCommand final : public kit::Object {
public:
    explicit DeleteCommand(const std::vector<std::string>& pathArray);

    std::string_view className() const override { return "DeleteCommand"; }
    const std::vector<std::string>& pathArray() const { return pathArray_; }

private:
    std::vector<std::string> pathArray_; // absolute paths, deleted in this order
};

}
