#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kit {

// The root of every object that the run loop, the notification centre, the nib loader or
// a control's target-action can name. Objects are owned through std::shared_ptr where the
// design retains them; a delayed perform retains its target through shared_from_this().
// Selectors are the design's selector names ("gotoInfoPage:", "hideOptionsLabel").
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // The class name as the nib registry and the view-tree dump know it.
    virtual std::string_view className() const { return "Object"; }

    // Sends a selector by name, as a nib action, a delayed perform without a closure or an
    // animation's did-stop selector does. Returns false when the class has no such method.
    // Subclasses override and fall back to their base class.
    virtual bool invokeSelector(std::string_view selector, Object* argument);
    bool respondsToSelector(std::string_view selector) const;

    // Connects an interface file's outlet by name. Returns false when the class has no
    // such outlet. Subclasses override and fall back to their base class.
    virtual bool setOutlet(std::string_view /*name*/, std::shared_ptr<Object> /*value*/) { return false; }

protected:
    // Subclasses that answer invokeSelector also list their selectors here.
    virtual bool hasSelector(std::string_view) const { return false; }
};

// A boxed string for selectors that take a string argument (an animation identifier).
class StringObject final : public Object {
public:
    explicit StringObject(std::string value) : value_(std::move(value)) { }
    std::string_view className() const override { return "NSString"; }
    const std::string& value() const { return value_; }

private:
    std::string value_;
};

}
