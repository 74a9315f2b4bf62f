#include "kit/foundation/Object.h"

namespace kit {

const ObjectClass& ObjectClass::root()
{
    static const ObjectClass table("Object", nullptr);
    return table;
}

const ObjectClass::Selector* ObjectClass::selector(std::string_view name) const
{
    for (const ObjectClass* cls = this; cls; cls = cls->base_) {
        for (auto& entry : cls->selectors_) {
            if (entry.name == name)
                return &entry;
        }
    }
    return nullptr;
}

const ObjectClass::Outlet* ObjectClass::outlet(std::string_view name) const
{
    for (const ObjectClass* cls = this; cls; cls = cls->base_) {
        for (auto& entry : cls->outlets_) {
            if (entry.name == name)
                return &entry;
        }
    }
    return nullptr;
}

bool Object::invokeSelector(std::string_view selector, Object* argument)
{
    auto* entry = objectClass().selector(selector);
    if (!entry)
        return false;
    // A sent message keeps its receiver, so that an action may drop the last reference.
    auto keepAlive = weak_from_this().lock();
    entry->invoke(*this, argument);
    return true;
}

bool Object::respondsToSelector(std::string_view selector) const
{
    return objectClass().selector(selector) != nullptr;
}

bool Object::setOutlet(std::string_view name, std::shared_ptr<Object> value)
{
    auto* entry = objectClass().outlet(name);
    return entry && entry->connect(*this, value);
}

bool Object::hasOutlet(std::string_view name) const
{
    return objectClass().outlet(name) != nullptr;
}

}
