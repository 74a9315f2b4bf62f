/*
 * Checks the tables through which objects are sent selectors and given outlets by name. A class
 * describes itself once in staticObjectClass(), and the virtual objectClass() leads from an object
 * to the table of its actual class. A name is looked up there first and then along the base
 * tables, so a derived entry hides one of the same name further down. The handlers write to plain
 * members, which the tests read to see what really ran.
 */
#include "kit/foundation/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit;

namespace {

class Part : public Object {
public:
    std::string_view className() const override { return "Part"; }
};

class Base : public Object {
public:
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    void start() { calls.push_back("start"); }
    void pressed(Object* sender)
    {
        calls.push_back(std::string("pressed: ") + (sender ? std::string(sender->className()) : "null"));
    }
    void stop() { calls.push_back("base stop"); }

    std::vector<std::string> calls;
    std::shared_ptr<Part> retained;
    // Does not own its object; whoever sets it has to keep the part alive.
    Part* plain { nullptr };
};

const ObjectClass& Base::staticObjectClass()
{
    // Built on the first call and kept for the rest of the program, so references to it stay
    // valid. C++ makes the initialisation of a local static happen once, even with several
    // threads.
    static const ObjectClass table = ObjectClass::define<Base>("Base")
                                         .selector("start", &Base::start)
                                         .selector("pressed:", &Base::pressed)
                                         .selector("stop", &Base::stop)
                                         .outlet("retained", &Base::retained)
                                         .outlet("plain", &Base::plain)
                                         .factory([] { return std::make_shared<Base>(); });
    return table;
}

class Derived final : public Base {
public:
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Has a name of its own in C++ but is entered as "stop", so the override happens in the table
    // and not through a virtual function.
    void stopDerived() { calls.push_back("derived stop"); }
    void setTag(int tag) { calls.push_back("tag " + std::to_string(tag)); }

    std::weak_ptr<Part> weak;
    int setterCalls { 0 };
};

const ObjectClass& Derived::staticObjectClass()
{
    // Passing the base's table links the two, which is how "start" and "retained" are found on a
    // Derived. It also makes sure that the base's table is built first.
    static const ObjectClass table = ObjectClass::define<Derived>("Derived", Base::staticObjectClass())
                                         .selector("stop", &Derived::stopDerived)
                                         .selector(
                                             "tag:", [](Derived& d, Object* argument) { d.setTag(argument ? 1 : 0); })
                                         .outlet("weak", &Derived::weak)
                                         .outlet("counted",
                                             [](Derived& d, const std::shared_ptr<Object>& value) {
                                                 // Counts before the class is checked, so a refused
                                                 // value counts as a call too.
                                                 ++d.setterCalls;
                                                 // The result tells setOutlet() whether the value was
                                                 // accepted; null passes, as it clears an outlet.
                                                 return !value || dynamic_cast<Part*>(value.get());
                                             })
                                         .factory([] { return std::make_shared<Derived>(); });
    return table;
}

}

TEST(ObjectClass, SelectorsCallTheirMembersAlongTheBasesAndAnswerForWhatTheyCall)
{
    Derived d;
    Part sender;
    EXPECT_TRUE(d.invokeSelector("start", nullptr));
    EXPECT_TRUE(d.invokeSelector("pressed:", &sender));
    EXPECT_TRUE(d.invokeSelector("stop", nullptr)); // the derived class's own entry wins
    EXPECT_TRUE(d.invokeSelector("tag:", &sender));
    EXPECT_FALSE(d.invokeSelector("pressed", nullptr)); // the colon is part of the name
    EXPECT_FALSE(d.invokeSelector("unknown", nullptr));
    // The rejected names left no trace, and "tag 1" shows that the sender reached the lambda as
    // its argument.
    EXPECT_EQ(d.calls, (std::vector<std::string> { "start", "pressed: Part", "derived stop", "tag 1" }));

    // What responds is exactly what can be sent, for every entry of both tables.
    for (const ObjectClass* cls = &d.objectClass(); cls; cls = cls->base()) {
        // The walk covers Derived's entries and then Base's; "stop" is in both and has to be
        // answered for each time.
        for (auto& entry : cls->ownSelectors())
            EXPECT_TRUE(d.respondsToSelector(entry.name)) << entry.name;
    }
    EXPECT_FALSE(d.respondsToSelector("unknown"));
    EXPECT_FALSE(Object().respondsToSelector("start"));

    Base b;
    // The same selector on a plain Base runs Base's own entry, so the derived table has not
    // altered the base's.
    b.invokeSelector("stop", nullptr);
    EXPECT_FALSE(b.respondsToSelector("tag:"));
    EXPECT_EQ(b.calls, (std::vector<std::string> { "base stop" }));
}

TEST(ObjectClass, OutletsSetTheirMembersRefuseOtherClassesAndClearOnNull)
{
    Derived d;
    auto part = std::make_shared<Part>();
    auto other = std::make_shared<Object>();

    EXPECT_TRUE(d.setOutlet("retained", part));
    EXPECT_TRUE(d.setOutlet("plain", part));
    EXPECT_TRUE(d.setOutlet("weak", part));
    EXPECT_EQ(d.retained, part);
    EXPECT_EQ(d.plain, part.get());
    EXPECT_EQ(d.weak.lock(), part);
    // The two owners are part and d.retained. Neither the plain pointer nor the weak one adds to
    // the count.
    EXPECT_EQ(part.use_count(), 2) << "only the shared outlet retains";

    // A value of another class is refused and leaves the outlet as it was.
    EXPECT_FALSE(d.setOutlet("retained", other));
    EXPECT_FALSE(d.setOutlet("plain", other));
    EXPECT_FALSE(d.setOutlet("weak", other));
    EXPECT_EQ(d.retained, part);
    EXPECT_EQ(d.plain, part.get());

    EXPECT_TRUE(d.setOutlet("counted", part));
    EXPECT_FALSE(d.setOutlet("counted", other));
    // One call accepted and one refused: a setter given as a function judges the class itself.
    EXPECT_EQ(d.setterCalls, 2);

    for (const char* name : { "retained", "plain", "weak" })
        EXPECT_TRUE(d.setOutlet(name, nullptr)) << name;
    EXPECT_EQ(d.retained, nullptr);
    EXPECT_EQ(d.plain, nullptr);
    // The part is still alive here, held by the test, so an expired pointer means the outlet was
    // cleared.
    EXPECT_TRUE(d.weak.expired());

    EXPECT_FALSE(d.setOutlet("missing", part));
    EXPECT_TRUE(d.hasOutlet("plain"));
    EXPECT_FALSE(d.hasOutlet("missing"));
    EXPECT_FALSE(Base().hasOutlet("weak"));
}

TEST(ObjectClass, AnActionThatDropsTheLastReferenceRunsToItsEnd)
{
    class SelfDropping final : public Object {
    public:
        static const ObjectClass& staticObjectClass()
        {
            static const ObjectClass table = ObjectClass::define<SelfDropping>("SelfDropping")
                                                 .selector("drop", &SelfDropping::drop);
            return table;
        }
        const ObjectClass& objectClass() const override { return staticObjectClass(); }
        void drop()
        {
            // Drops the only reference the test holds while the object's own method is running.
            // Writing marker afterwards is valid only if invokeSelector() keeps the object alive
            // until the action returns.
            owner->reset();
            marker = "still here";
        }
        // Points at the test's own shared pointer, so that drop() can release it from inside.
        std::shared_ptr<SelfDropping>* owner { nullptr };
        std::string marker;
    };
    auto object = std::make_shared<SelfDropping>();
    std::weak_ptr<SelfDropping> weak = object;
    object->owner = &object;
    // A raw pointer adds no reference, which leaves object as the sole owner when the call begins.
    auto* raw = object.get();
    EXPECT_TRUE(raw->invokeSelector("drop", nullptr));
    EXPECT_EQ(object, nullptr);
    // Whatever kept the object alive during the call has let go by the time it returns, so nothing
    // leaks.
    EXPECT_TRUE(weak.expired());
}
