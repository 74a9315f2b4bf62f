#include "kit/nib/NibLoader.h"

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kit;

namespace {

const std::string nibData = std::string(LUMIVANE_TEST_DATA) + "/nib";

// What every test object did, in order: "awake first", "awake delegate", …
std::vector<std::string> journal;
int liveObjects = 0;

class TestDelegate final : public Object, public NibAwakable {
public:
    TestDelegate() { ++liveObjects; }
    ~TestDelegate() override { --liveObjects; }
    std::string_view className() const override { return "TestDelegate"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    void buttonPressed(Object* sender)
    {
        journal.push_back("buttonPressed: " + std::string(sender ? sender->className() : "null"));
    }

    void awakeFromNib() override
    {
        journal.push_back(std::string("awake delegate, connected: ") + (window && page && button ? "yes" : "no"));
    }

    std::shared_ptr<Window> window; // retained, as the delegate's property
    View* page { nullptr };
    Button* button { nullptr };
};

const ObjectClass& TestDelegate::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<TestDelegate>("TestDelegate")
                                         .selector("buttonPressed:", &TestDelegate::buttonPressed)
                                         .outlet("window", &TestDelegate::window)
                                         .outlet("page", &TestDelegate::page)
                                         .outlet("button", &TestDelegate::button)
                                         .outlet("secondName", &TestDelegate::button)
                                         .factory([] { return std::make_shared<TestDelegate>(); });
    return table;
}

class TestOwner final : public Object {
public:
    std::string_view className() const override { return "TestOwner"; }
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table
            = ObjectClass::define<TestOwner>("TestOwner")
                  .selector("ownerPressed:", [](TestOwner&, Object*) { journal.push_back("ownerPressed:"); })
                  .outlet("delegate", &TestOwner::delegate) // retained, so that a failed load must give it back
                  .factory([] { return std::make_shared<TestOwner>(); });
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    std::shared_ptr<Object> delegate;
};

// Records in awakeFromNib what it can see of the loaded file.
class RecordingView final : public View {
public:
    RecordingView() { ++liveObjects; }
    ~RecordingView() override { --liveObjects; }
    std::string_view className() const override { return "RecordingView"; }
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = ObjectClass::define<RecordingView>("RecordingView", View::staticObjectClass())
                                             .outlet("buddy", &RecordingView::buddy)
                                             .factory([] { return std::make_shared<RecordingView>(); });
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    void awakeFromNib() override
    {
        std::string who = outletName().empty() ? (buddy ? "first" : "anonymous") : outletName();
        journal.push_back("awake " + who + ", in tree: " + (superview() && superview()->superview() ? "yes" : "no")
            + ", buddy connected: " + (buddy && buddy->button ? "yes" : "no"));
    }

    TestDelegate* buddy { nullptr };
};

void registerTestClasses(ClassRegistry& registry)
{
    registerKitClasses(registry);
    registry.registerClass(TestDelegate::staticObjectClass());
    registry.registerClass(TestOwner::staticObjectClass());
    registry.registerClass(RecordingView::staticObjectClass());
}

class NibLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal.clear();
        registerTestClasses(registry);
    }
    void TearDown() override
    {
        owner.delegate = nullptr;
        EXPECT_EQ(liveObjects, 0) << "objects of a test outlived it";
    }

    Result<NibContents> loadFixture() { return NibLoader::loadFile(nibData + "/Fixture.json", &owner, {}, registry); }

    ClassRegistry registry;
    TestOwner owner;
};

}

TEST_F(NibLoaderTest, CreatesObjectsWithFramesPropertiesAndSubviewsInFileOrder)
{
    auto nib = loadFixture();
    ASSERT_TRUE(nib.ok()) << nib.error();
    ASSERT_EQ(nib->topLevelObjects.size(), 2u);
    EXPECT_EQ(nib->topLevelObjects[0]->className(), "TestDelegate");
    auto window = nib->objectAs<Window>("window");
    ASSERT_TRUE(window);
    EXPECT_EQ(nib->topLevelObjects[1], window);
    EXPECT_EQ(window->frame(), Rect(0, 0, 320, 480));
    EXPECT_EQ(window->backgroundColor(), Color::blackColor());

    auto page = nib->objectAs<View>("page");
    ASSERT_TRUE(page);
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews()[0], page);
    EXPECT_EQ(page->frame(), Rect(0, 20, 320, 460));
    EXPECT_EQ(page->backgroundColor(), Color::fromWhite(0.5, 0.25));
    EXPECT_EQ(page->tag(), 7);
    EXPECT_TRUE(page->clipsToBounds());

    ASSERT_EQ(page->subviews().size(), 4u);
    EXPECT_EQ(page->subviews()[0], nib->object("first"));
    EXPECT_EQ(page->subviews()[1], nib->object("button"));
    EXPECT_EQ(page->subviews()[2], nib->object("label"));
    EXPECT_EQ(page->subviews()[3]->className(), "RecordingView"); // objects need no id
    EXPECT_EQ(nib->objectsById.size(), 6u);

    auto button = nib->objectAs<Button>("button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), Rect(10, 70, 100, 40));
    EXPECT_EQ(button->titleForState(ControlState::Normal), "Go");
    EXPECT_EQ(button->alpha(), 0.5);
    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(button->isUserInteractionEnabled());

    auto label = nib->objectAs<Label>("label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Hello");
    EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
    EXPECT_TRUE(label->isMultipleTouchEnabled());
    EXPECT_FALSE(label->isOpaque());
}

TEST_F(NibLoaderTest, ConnectsOutletsOnTheOwnerAndBetweenObjects)
{
    auto nib = loadFixture();
    ASSERT_TRUE(nib.ok()) << nib.error();
    auto delegate = nib->objectAs<TestDelegate>("delegate");
    EXPECT_EQ(owner.delegate, delegate);
    EXPECT_EQ(delegate->window, nib->object("window"));
    EXPECT_EQ(delegate->page, nib->object("page").get());
    EXPECT_EQ(delegate->button, nib->object("button").get());
    EXPECT_EQ(nib->objectAs<RecordingView>("first")->buddy, delegate.get());

    // Views remember the first outlet that named them, for the view-tree dump.
    EXPECT_EQ(nib->objectAs<View>("page")->outletName(), "page");
    EXPECT_EQ(nib->objectAs<View>("button")->outletName(), "button");
    EXPECT_EQ(nib->objectAs<View>("label")->outletName(), "");
    // And are found by it in the tree, by their first name only.
    EXPECT_EQ(delegate->window->viewWithOutletName("button"), nib->object("button").get());
    EXPECT_EQ(delegate->window->viewWithOutletName("window"), delegate->window.get());
    EXPECT_EQ(delegate->window->viewWithOutletName("secondName"), nullptr);
    EXPECT_EQ(delegate->page->viewWithOutletName("window"), nullptr) << "only below where it starts";
}

TEST_F(NibLoaderTest, ActionsReachTheirTargetsOnTheirEvents)
{
    auto nib = loadFixture();
    ASSERT_TRUE(nib.ok()) << nib.error();
    auto button = nib->objectAs<Button>("button");
    journal.clear();
    button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(journal, (std::vector<std::string> { "buttonPressed: UIButton" }));
    journal.clear();
    button->sendActionsForControlEvents(ControlEvent::TouchDown);
    EXPECT_EQ(journal, (std::vector<std::string> { "ownerPressed:" }));
}

TEST_F(NibLoaderTest, AwakeFromNibGoesToEveryObjectInCreationOrderAfterAllConnections)
{
    auto nib = loadFixture();
    ASSERT_TRUE(nib.ok()) << nib.error();
    EXPECT_EQ(journal,
        (std::vector<std::string> {
            "awake delegate, connected: yes",
            "awake first, in tree: yes, buddy connected: yes",
            "awake anonymous, in tree: yes, buddy connected: no",
        }));
}

TEST_F(NibLoaderTest, LoadsByResourceNameFromTheBundleOnly)
{
    Bundle bundle(nibData);
    auto name = NibLoader::mainNibName(bundle);
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(*name, "Fixture");
    {
        auto nib = NibLoader::load(*name, &owner, {}, bundle, registry);
        ASSERT_TRUE(nib.ok()) << nib.error();
        owner.delegate = nullptr;
    }

    auto missing = NibLoader::load("AboutPage", &owner, {}, bundle, registry);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no interface file 'AboutPage' in " + nibData);

    for (const char* name : { "../nib/Fixture", "/etc/passwd", "sub/Fixture", ".hidden", "" }) {
        auto refused = NibLoader::load(name, &owner, {}, bundle, registry);
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_EQ(refused.error(), "'" + std::string(name) + "' is not an interface file name");
    }

    auto noInfo = NibLoader::mainNibName(Bundle(std::string(LUMIVANE_TEST_DATA) + "/no-such-folder"));
    EXPECT_FALSE(noInfo.ok());

    auto unreadable = NibLoader::loadFile(nibData + "/Missing.json", &owner, {}, registry);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), "cannot read interface file " + nibData + "/Missing.json: No such file or directory");
}

TEST_F(NibLoaderTest, ExternalObjectsCanBeConnectedButDoNotAwake)
{
    auto external = std::make_shared<TestDelegate>();
    const char* text = R"({
        "objects": [ { "class": "RecordingView", "id": "v" } ],
        "connections": [
            { "outlet": "buddy", "from": "v", "to": "helper" },
            { "outlet": "page", "from": "helper", "to": "v" }
        ] })";
    {
        auto nib = NibLoader::loadData(text, "External.json", nullptr, { { "helper", external } }, registry);
        ASSERT_TRUE(nib.ok()) << nib.error();
        EXPECT_EQ(external->page, nib->object("v").get());
        EXPECT_EQ(journal, (std::vector<std::string> { "awake page, in tree: no, buddy connected: no" }));
    }
    external.reset();
}

TEST_F(NibLoaderTest, AFailedLoadReportsTheFaultAndLeavesNothingBehind)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Each case is the fixture's tail after a good start, so that objects exist and the
    // owner's outlet is already set when the fault is met.
    const std::string start = R"({ "objects": [ { "class": "TestDelegate", "id": "delegate" },
        { "class": "UIView", "id": "page", "subviews": [ { "class": "RecordingView", "id": "first" } ] })";
    const std::string goodConnection = R"({ "outlet": "delegate", "from": "File's Owner", "to": "delegate" })";
    const Case cases[] = {
        { "{ \"objects\": [ { \"class\": \"UIView\" }, ] }",
            "T.json: parse error at line 1, column 39: syntax error while parsing value - unexpected ']'; expected "
            "'[', '{', or a literal" },
        { "",
            "T.json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
            "expected '[', '{', or a literal" },
        { "[]", "T.json: the document must be a JSON object" },
        { "{ \"object\": [] }", "T.json: unknown key 'object' in the document" },
        { "{ \"objects\": {} }", "T.json: \"objects\" must be a list of object definitions" },
        { "{ \"objects\": [ 3 ] }", "T.json: objects[0]: expected an object definition, got 3" },
        { "{ \"objects\": [ { \"id\": \"x\" } ] }", "T.json: objects[0]: \"class\" must name a class" },
        { "{ \"objects\": [ { \"class\": 5 } ] }", "T.json: objects[0]: \"class\" must name a class" },
        { "{ \"fileOwner\": { \"class\": \"UIApplication\" }, \"objects\": [] }",
            "T.json: expects a File's Owner of class UIApplication, got TestOwner" },
        { (start + R"(, { "class": "UIFrobnicator", "id": "f" } ] })"),
            "T.json: objects[2]: unknown class 'UIFrobnicator'" },
        { (start + R"(, { "class": "UIView", "id": "page" } ] })"), "T.json: objects[2]: duplicate id 'page'" },
        { (start + R"(, { "class": "UIView", "id": "File's Owner" } ] })"),
            "T.json: objects[2]: the id 'File's Owner' is reserved for the File's Owner" },
        { (start + R"(, { "class": "UIView", "subview": [] } ] })"), "T.json: objects[2]: unknown key 'subview'" },
        { (start + R"(, { "class": "UIView", "id": "v", "properties": { "alpa": 1 } } ] })"),
            "T.json: object 'v' (UIView): unknown property 'alpa'" },
        { (start + R"(, { "class": "UILabel", "properties": { "text": 12 } } ] })"),
            "T.json: object objects[2] (UILabel): bad value for 'text': 12" },
        { (start + R"(, { "class": "UIView", "id": "v", "frame": [1, 2, 3] } ] })"),
            "T.json: object 'v' (UIView): bad value for 'frame': [1,2,3]" },
        { (start + R"(, { "class": "UIView", "id": "v", "properties": [] } ] })"),
            "T.json: object 'v' (UIView): \"properties\" must be an object" },
        { (start + R"(, { "class": "TestDelegate", "id": "d2", "subviews": [] } ] })"),
            "T.json: object 'd2' (TestDelegate): only views have subviews" },
        { (start
              + R"(, { "class": "UIView", "id": "v", "subviews": [ { "class": "TestDelegate", "id": "d2" } ] } ] })"),
            "T.json: object 'd2' (TestDelegate): is not a view and cannot be a subview" },
        { (start + R"(], "connections": {} })"), "T.json: \"connections\" must be a list" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "outlet": "window", "from": "delegate", "to": "nowhere" } ] })"),
            "T.json: connections[1]: no object 'nowhere'" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "outlet": "switcher", "from": "delegate", "to": "page" } ] })"),
            "T.json: connections[1]: object 'delegate' (TestDelegate) has no outlet 'switcher'" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "outlet": "window", "from": "delegate", "to": "page" } ] })"),
            "T.json: connections[1]: object 'delegate' (TestDelegate): the outlet 'window' does not take object 'page' "
            "(UIView)" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "action": "buttonPressed:", "from": "page", "to": "delegate" } ] })"),
            "T.json: connections[1]: object 'page' (UIView) is not a control and cannot send actions" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "action": "buttonPresed:", "from": "page", "to": "delegate" } ] })"),
            "T.json: connections[1]: object 'delegate' (TestDelegate) does not respond to 'buttonPresed:'" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "action": "buttonPressed:", "from": "page", "to": "delegate", "event": "tap" } ] })"),
            "T.json: connections[1]: unknown event \"tap\"" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "outlet": "page", "action": "x:", "from": "delegate", "to": "page" } ] })"),
            "T.json: connections[1]: a connection has either \"outlet\" or \"action\"" },
        { (start + "], \"connections\": [ " + goodConnection + R"(, { "outlet": "page", "from": "delegate" } ] })"),
            "T.json: connections[1]: \"to\" must name an object" },
        { (start + "], \"connections\": [ " + goodConnection
              + R"(, { "outlet": "page", "from": "delegate", "to": "page", "event": "touchDown" } ] })"),
            "T.json: connections[1]: an outlet has no \"event\"" },
    };
    for (auto& c : cases) {
        journal.clear();
        auto nib = NibLoader::loadData(c.text, "T.json", &owner, {}, registry);
        ASSERT_FALSE(nib.ok()) << c.text;
        EXPECT_EQ(nib.error(), c.error) << c.text;
        EXPECT_TRUE(journal.empty()) << "awakeFromNib was sent for: " << c.text;
        EXPECT_FALSE(owner.delegate) << "the owner kept an outlet for: " << c.text;
        EXPECT_EQ(liveObjects, 0) << "objects outlived: " << c.text;
    }
}

TEST_F(NibLoaderTest, AFileNamingAnOutletOrSelectorTheClassLacksDoesNotLoad)
{
    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        { "MissingOutlet.json",
            "MissingOutlet.json: connections[1]: object 'delegate' (TestDelegate) has no outlet 'pageView'" },
        { "MissingAction.json",
            "MissingAction.json: connections[1]: object 'delegate' (TestDelegate) does not respond to "
            "'buttonPressed'" },
    };
    for (auto& c : cases) {
        auto nib = NibLoader::loadFile(nibData + "/" + c.file, nullptr, {}, registry);
        ASSERT_FALSE(nib.ok()) << c.file;
        EXPECT_EQ(nib.error(), c.error);
        EXPECT_TRUE(journal.empty()) << c.file;
        EXPECT_EQ(liveObjects, 0) << c.file;
    }
}

TEST_F(NibLoaderTest, AFailedLoadDetachesViewsAndActionsFromSurvivingObjects)
{
    // An external control keeps no action of a failed load, and an external view no name.
    auto control = Button::create();
    auto external = std::make_shared<TestDelegate>();
    const char* text = R"({
        "objects": [ { "class": "UIView", "id": "v" } ],
        "connections": [
            { "action": "buttonPressed:", "from": "control", "to": "helper" },
            { "outlet": "page", "from": "helper", "to": "control" },
            { "outlet": "page", "from": "helper", "to": "nothing" }
        ] })";
    auto nib = NibLoader::loadData(
        text, "T.json", nullptr, { { "control", control }, { "helper", external } }, registry);
    ASSERT_FALSE(nib.ok());
    EXPECT_TRUE(control->actionsForTarget(external.get(), ControlEvent::AllEvents).empty());
    EXPECT_EQ(control->outletName(), "");
    EXPECT_EQ(external->page, nullptr);

    auto noOwner = NibLoader::loadData(
        R"({ "objects": [], "connections": [ { "outlet": "x", "from": "File's Owner", "to": "control" } ] })", "T.json",
        nullptr, { { "control", control } }, registry);
    ASSERT_FALSE(noOwner.ok());
    EXPECT_EQ(noOwner.error(), "T.json: connections[0]: connects the File's Owner, but none was given");
    external.reset();
}
