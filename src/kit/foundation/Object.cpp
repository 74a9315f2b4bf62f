#include "kit/foundation/Object.h"

namespace kit {

bool Object::invokeSelector(std::string_view, Object*)
{
    return false;
}

bool Object::respondsToSelector(std::string_view selector) const
{
    return hasSelector(selector);
}

}
