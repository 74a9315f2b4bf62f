#include "kit/nib/ClassRegistry.h"

#include "kit/ui/Button.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

class Thing final : public Object {
public:
    std::string_view className() const override { return "Thing"; }
    std::vector<std::string> applied;
};

// A class declared by its table, on a kit class.
class ShutterButton final : public Button {
public:
    ShutterButton()
        : Button({}, ButtonType::Custom)
    {
    }
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = ObjectClass::define<ShutterButton>(
            "ShutterButton", Button::staticObjectClass())
                                             .selector("press", &ShutterButton::press)
                                             .factory([] { return std::make_shared<ShutterButton>(); });
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
    void press() { ++presses; }
    int presses { 0 };
};

}

TEST(ClassRegistry, TakesNameBaseAndFactoryFromAClassTable)
{
    ClassRegistry registry;
    registerKitClasses(registry);
    registry.registerClass(ShutterButton::staticObjectClass());
    registry.registerClass(ShutterButton::staticObjectClass(), "OtherShutter");
    for (const char* name : { "ShutterButton", "OtherShutter" }) {
        EXPECT_EQ(registry.baseClassName(name), "UIButton") << name;
        EXPECT_TRUE(registry.isKindOfClass(name, "UIView")) << name;
        // The kit's property appliers serve it through the base it took from the table.
        EXPECT_TRUE(registry.propertyApplier(name, "title")) << name;
        auto made = std::dynamic_pointer_cast<ShutterButton>(registry.create(name));
        ASSERT_TRUE(made) << name;
        EXPECT_TRUE(made->invokeSelector("press", nullptr));
        EXPECT_EQ(made->presses, 1);
    }
    // A class right on Object has no base in the registry.
    EXPECT_EQ(registry.baseClassName("UIView"), "");
}

TEST(ClassRegistry, CreatesRegisteredClassesAndKnowsTheirLineage)
{
    ClassRegistry registry;
    registry.registerClass(
        "Thing", [] { return std::make_shared<Thing>(); }, "Base");
    registry.registerClass("Base", [] { return std::make_shared<Thing>(); });
    EXPECT_TRUE(registry.hasClass("Thing"));
    EXPECT_FALSE(registry.hasClass("Other"));
    EXPECT_EQ(registry.create("Other"), nullptr);
    auto a = registry.create("Thing");
    auto b = registry.create("Thing");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b); // a new instance each time
    EXPECT_EQ(registry.baseClassName("Thing"), "Base");
    EXPECT_TRUE(registry.isKindOfClass("Thing", "Base"));
    EXPECT_TRUE(registry.isKindOfClass("Thing", "Thing"));
    EXPECT_FALSE(registry.isKindOfClass("Base", "Thing"));

    // A cycle of bases ends the walk instead of hanging it.
    registry.registerClass(
        "Base", [] { return std::make_shared<Thing>(); }, "Thing");
    EXPECT_FALSE(registry.isKindOfClass("Thing", "Elsewhere"));
    EXPECT_FALSE(registry.propertyApplier("Thing", "x"));
}

TEST(ClassRegistry, AppliersAreFoundAlongTheBaseChainNearestFirst)
{
    ClassRegistry registry;
    registry.registerClass("Base", [] { return std::make_shared<Thing>(); });
    registry.registerClass(
        "Middle", [] { return std::make_shared<Thing>(); }, "Base");
    registry.registerClass(
        "Leaf", [] { return std::make_shared<Thing>(); }, "Middle");
    auto recorder = [](std::string tag) {
        return [tag](Object& o, const nlohmann::json&) {
            static_cast<Thing&>(o).applied.push_back(tag);
            return true;
        };
    };
    registry.registerProperty("Base", "colour", recorder("base colour"));
    registry.registerProperty("Base", "size", recorder("base size"));
    registry.registerProperty("Middle", "colour", recorder("middle colour"));

    Thing thing;
    for (const char* key : { "colour", "size" }) {
        auto applier = registry.propertyApplier("Leaf", key);
        ASSERT_TRUE(applier) << key;
        (*applier)(thing, nullptr);
    }
    EXPECT_EQ(thing.applied, (std::vector<std::string> { "middle colour", "base size" }));
    EXPECT_FALSE(registry.propertyApplier("Leaf", "weight"));
    EXPECT_FALSE(registry.propertyApplier("Base", "weight"));
}

TEST(ClassRegistry, SharedRegistryHoldsTheKitsClasses)
{
    auto& registry = ClassRegistry::shared();
    for (const char* name : { "UIView", "UIWindow", "UIControl", "UIButton", "UILabel", "UIImageView", "UIPageControl",
             "UINavigationBar", "UINavigationItem", "UIBarButtonItem", "UITextView", "UIWebView" }) {
        auto object = registry.create(name);
        ASSERT_TRUE(object) << name;
        EXPECT_EQ(object->className(), name); // the registry's name is the class's own
    }
    EXPECT_TRUE(registry.isKindOfClass("UIButton", "UIView"));
    EXPECT_TRUE(registry.isKindOfClass("UIWebView", "UIView"));
    EXPECT_TRUE(registry.propertyApplier("UIButton", "alpha"));
}
