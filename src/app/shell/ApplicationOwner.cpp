#include "app/shell/ApplicationOwner.h"

#include "kit/ui/Application.h"

bool ApplicationOwner::setOutlet(std::string_view name, std::shared_ptr<kit::Object> value)
{
    if (name == "delegate") {
        auto* delegate = dynamic_cast<kit::ApplicationDelegate*>(value.get());
        if (value && !delegate)
            return false;
        delegate_ = std::move(value);
        kit::Application::sharedApplication().setDelegate(delegate);
        return true;
    }
    return Object::setOutlet(name, std::move(value));
}
