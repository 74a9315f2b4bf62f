#include "kit/ui/ApplicationOwner.h"

#include "kit/ui/Application.h"

namespace kit {

const ObjectClass& ApplicationOwner::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<ApplicationOwner>("UIApplication")
                                         .outlet("delegate",
                                             [](ApplicationOwner& owner, const std::shared_ptr<Object>& value) {
                                                 auto* delegate = dynamic_cast<ApplicationDelegate*>(value.get());
                                                 if (value && !delegate)
                                                     return false;
                                                 owner.delegate_ = value;
                                                 Application::sharedApplication().setDelegate(delegate);
                                                 return true;
                                             });
    return table;
}

}
