#pragma once

#include "kit/foundation/Object.h"

#include <memory>

// The main interface file's owner: the application, as the file sees it. Connecting its
// "delegate" outlet makes that object the application's delegate; the owner retains it,
// since the application itself does not. Main thread only.
class ApplicationOwner final : public kit::Object {
public:
    std::string_view className() const override { return "UIApplication"; }
    bool setOutlet(std::string_view name, std::shared_ptr<kit::Object> value) override;

    const std::shared_ptr<kit::Object>& delegateObject() const { return delegate_; }

private:
    std::shared_ptr<kit::Object> delegate_;
};
