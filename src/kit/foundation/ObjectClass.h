#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kit {

class Object;

// What a class answers by name: the selectors it responds to, each with the member
// function it calls, and the outlets an interface file may connect, each with the member
// it sets; optionally how to make one, for the class registry. There is one per class,
// defined once beside the class (its staticObjectClass(), returned by objectClass()), and
// everything that goes by name reads it: respondsToSelector, invokeSelector, setOutlet and
// ClassRegistry::registerClass. A class inherits its base table's entries and may replace
// them by name.
//
// Built with ObjectClass::define<T>(name, base) and the typed adders:
//
//   const kit::ObjectClass& CaptureSequencer::staticObjectClass()
//   {
//       static const kit::ObjectClass table = kit::ObjectClass::define<CaptureSequencer>("CaptureSequencer")
//           .selector("snap", &CaptureSequencer::snap)
//           .selector("timerFired:", &CaptureSequencer::timerFired);
//       return table;
//   }
//
// Immutable once built; safe to read from any thread.
class ObjectClass {
public:
    using Invoke = std::function<void(Object& receiver, Object* argument)>;
    // Sets the outlet; false when the value is not of the outlet's class. A null value
    // clears it (a failed interface file load takes its outlets back that way).
    using Connect = std::function<bool(Object& receiver, const std::shared_ptr<Object>& value)>;
    using Factory = std::function<std::shared_ptr<Object>()>;

    struct Selector {
        std::string name;
        Invoke invoke;
    };
    struct Outlet {
        std::string name;
        Connect connect;
    };

    template<typename T>
    class Builder;

    // Starts the table of class T, named as interface files and the registry name it, on
    // top of its base class's table (the root table when T derives from Object directly).
    template<typename T>
    static Builder<T> define(std::string name, const ObjectClass& base = root());

    // The table of Object itself: no selectors, no outlets, no base.
    static const ObjectClass& root();

    std::string_view name() const { return name_; }
    const ObjectClass* base() const { return base_; }
    // Null when the class cannot be made by name.
    const Factory& factory() const { return factory_; }

    // The entry of this class or of its nearest base that has one; null when none has.
    const Selector* selector(std::string_view name) const;
    const Outlet* outlet(std::string_view name) const;
    // This class's own entries, in the order they were declared.
    const std::vector<Selector>& ownSelectors() const { return selectors_; }
    const std::vector<Outlet>& ownOutlets() const { return outlets_; }

private:
    ObjectClass(std::string name, const ObjectClass* base)
        : name_(std::move(name))
        , base_(base)
    {
    }

    std::string name_;
    const ObjectClass* base_;
    Factory factory_;
    std::vector<Selector> selectors_;
    std::vector<Outlet> outlets_;
};

template<typename T>
class ObjectClass::Builder {
public:
    Builder(std::string name, const ObjectClass& base)
        : class_(std::move(name), &base)
    {
    }

    // A selector without an argument ("snap"), or one that takes the sender or argument
    // ("gotoInfoPage:").
    Builder& selector(std::string name, void (T::*method)())
    {
        return add(std::move(name), [method](T& receiver, Object*) { (receiver.*method)(); });
    }
    Builder& selector(std::string name, void (T::*method)(Object*))
    {
        return add(std::move(name), [method](T& receiver, Object* argument) { (receiver.*method)(argument); });
    }
    // A selector whose argument needs converting first: `call(T&, Object* argument)`.
    template<typename Call>
    requires std::is_invocable_v<Call, T&, Object*> Builder& selector(std::string name, Call call)
    {
        return add(std::move(name), std::move(call));
    }

    // An outlet the object retains.
    template<typename V>
    Builder& outlet(std::string name, std::shared_ptr<V> T::*member)
    {
        return connect(std::move(name), [member](T& receiver, const std::shared_ptr<Object>& value) {
            auto typed = std::dynamic_pointer_cast<V>(value);
            if (value && !typed)
                return false;
            receiver.*member = std::move(typed);
            return true;
        });
    }
    // An outlet that is not retained (a view its superview owns, a delegate).
    template<typename V>
    Builder& outlet(std::string name, V* T::*member)
    {
        return connect(std::move(name), [member](T& receiver, const std::shared_ptr<Object>& value) {
            auto* typed = dynamic_cast<V*>(value.get());
            if (value && !typed)
                return false;
            receiver.*member = typed;
            return true;
        });
    }
    // An outlet held weakly.
    template<typename V>
    Builder& outlet(std::string name, std::weak_ptr<V> T::*member)
    {
        return connect(std::move(name), [member](T& receiver, const std::shared_ptr<Object>& value) {
            auto typed = std::dynamic_pointer_cast<V>(value);
            if (value && !typed)
                return false;
            receiver.*member = typed;
            return true;
        });
    }
    // An outlet with a setter of its own: `connect(T&, const std::shared_ptr<Object>&)`
    // returns false for a value of the wrong class and clears the outlet for null.
    template<typename Connect>
    requires std::is_invocable_r_v < bool, Connect, T&, const std::shared_ptr<Object>
    & > Builder& outlet(std::string name, Connect setter) { return connect(std::move(name), std::move(setter)); }

    // How the registry makes one.
    Builder& factory(std::function<std::shared_ptr<T>()> make)
    {
        class_.factory_ = [make = std::move(make)]() -> std::shared_ptr<Object> { return make(); };
        return *this;
    }

    // The finished table (the builder is a temporary of the table's definition).
    operator ObjectClass() { return std::move(class_); }

private:
    template<typename Call>
    Builder& add(std::string name, Call call)
    {
        std::erase_if(class_.selectors_, [&](const Selector& s) { return s.name == name; });
        class_.selectors_.push_back({ std::move(name), [call = std::move(call)](Object& receiver, Object* argument) {
                                         call(static_cast<T&>(receiver), argument);
                                     } });
        return *this;
    }
    template<typename Call>
    Builder& connect(std::string name, Call call)
    {
        std::erase_if(class_.outlets_, [&](const Outlet& o) { return o.name == name; });
        class_.outlets_.push_back(
            { std::move(name), [call = std::move(call)](Object& receiver, const std::shared_ptr<Object>& value) {
                 return call(static_cast<T&>(receiver), value);
             } });
        return *this;
    }

    ObjectClass class_;
};

template<typename T>
ObjectClass::Builder<T> ObjectClass::define(std::string name, const ObjectClass& base)
{
    return Builder<T>(std::move(name), base);
}

}
