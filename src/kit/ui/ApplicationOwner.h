#pragma once

#include "kit/foundation/Object.h"

#include <memory>

namespace kit {

// The main interface file's owner: the application, as the file sees it. Connecting its
// "delegate" outlet makes that object the application's delegate (it must be one); the
// owner retains it, since the application itself does not. Main thread only.
class ApplicationOwner final : public Object {
public:
    std::string_view className() const override { return "UIApplication"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    const std::shared_ptr<Object>& delegateObject() const { return delegate_; }

private:
    std::shared_ptr<Object> delegate_;
};

}
