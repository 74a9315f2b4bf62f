#pragma once

#include "kit/foundation/ObjectClass.h"

#include <memory>
#include <string>
#include <string_view>

namespace kit {

// The root of every object that the run loop, the notification centre, the nib loader or
// a control's target-action can name. Objects are owned through std::shared_ptr where the
// design retains them; a delayed perform retains its target through shared_from_this().
// Selectors are the design's selector names ("gotoInfoPage:", "hideOptionsLabel").
//
// What an object answers by name is its class's table (ObjectClass.h): a class that has
// selectors or outlets defines staticObjectClass() beside itself and returns it from
// objectClass(). Between the program's own objects, calls are typed member calls; names
// are for interface files, delayed performs and delegates that the design names by
// selector.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // The class name as the nib registry and the view-tree dump know it.
    virtual std::string_view className() const { return "Object"; }

    // The table of this object's class; the root table unless the class defines its own.
    virtual const ObjectClass& objectClass() const { return ObjectClass::root(); }

    // Sends a selector by name, as a nib action, a delayed perform without a closure or an
    // animation's did-stop selector does: calls the member function the class's table names
    // for it. The object stays alive while the call runs, if it is shared-owned. Returns
    // false when the class has no such selector.
    bool invokeSelector(std::string_view selector, Object* argument);
    bool respondsToSelector(std::string_view selector) const;

    // Connects an interface file's outlet by name through the class's table. Returns false
    // when the class has no such outlet or the value is not of the outlet's class; null
    // clears the outlet.
    bool setOutlet(std::string_view name, std::shared_ptr<Object> value);
    bool hasOutlet(std::string_view name) const;
};

// A boxed string for selectors that take a string argument (an animation identifier).
class StringObject final : public Object {
public:
    explicit StringObject(std::string value)
        : value_(std::move(value))
    {
    }
    std::string_view className() const override { return "NSString"; }
    const std::string& value() const { return value_; }

private:
    std::string value_;
};

}
