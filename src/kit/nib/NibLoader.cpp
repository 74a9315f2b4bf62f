#include "kit/nib/NibLoader.h"

#include "kit/ui/Control.h"
#include "kit/ui/View.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace kit {

namespace {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

struct EventName {
    std::string_view name;
    ControlEvent event;
};

constexpr EventName eventNames[] = {
    { "touchDown", ControlEvent::TouchDown },
    { "touchDownRepeat", ControlEvent::TouchDownRepeat },
    { "touchDragInside", ControlEvent::TouchDragInside },
    { "touchDragOutside", ControlEvent::TouchDragOutside },
    { "touchDragEnter", ControlEvent::TouchDragEnter },
    { "touchDragExit", ControlEvent::TouchDragExit },
    { "touchUpInside", ControlEvent::TouchUpInside },
    { "touchUpOutside", ControlEvent::TouchUpOutside },
    { "touchCancel", ControlEvent::TouchCancel },
    { "valueChanged", ControlEvent::ValueChanged },
    { "allTouchEvents", ControlEvent::AllTouchEvents },
    { "allEvents", ControlEvent::AllEvents },
};

std::optional<ControlEvent> parseEvent(std::string_view name)
{
    for (auto& e : eventNames) {
        if (e.name == name)
            return e.event;
    }
    return std::nullopt;
}

// A short rendering of a JSON value for messages.
std::string brief(const OrderedJson& value)
{
    std::string text = value.dump();
    if (text.size() > 60)
        text = text.substr(0, 57) + "...";
    return text;
}

bool hasOnlyKeys(const OrderedJson& object, std::initializer_list<std::string_view> keys, std::string& unknown)
{
    for (auto& [key, _] : object.items()) {
        bool known = false;
        for (auto k : keys)
            known = known || key == k;
        if (!known) {
            unknown = key;
            return false;
        }
    }
    return true;
}

// Builds one interface file's objects; undoes everything on failure.
class Builder {
public:
    Builder(std::string source, Object* owner, NibLoader::ExternalObjects externals, const ClassRegistry& registry)
        : source_(std::move(source))
        , owner_(owner)
        , externals_(std::move(externals))
        , registry_(registry)
    {
    }

    ~Builder()
    {
        if (!succeeded_)
            rollBack();
    }

    Result<NibContents> build(const OrderedJson& document)
    {
        if (!document.is_object())
            return fail("the document must be a JSON object");
        std::string unknown;
        if (!hasOnlyKeys(document, { "fileOwner", "objects", "connections", "comment" }, unknown))
            return fail("unknown key '" + unknown + "' in the document");

        if (auto it = document.find("fileOwner"); it != document.end()) {
            if (auto checked = checkFileOwner(*it); !checked)
                return makeError(checked.error());
        }

        NibContents contents;
        auto objects = document.find("objects");
        if (objects == document.end() || !objects->is_array())
            return fail("\"objects\" must be a list of object definitions");
        for (size_t i = 0; i < objects->size(); ++i) {
            auto created = createObject((*objects)[i], "objects[" + std::to_string(i) + "]");
            if (!created)
                return makeError(created.error());
            contents.topLevelObjects.push_back(created.releaseValue());
        }

        if (auto connections = document.find("connections"); connections != document.end()) {
            if (!connections->is_array())
                return fail("\"connections\" must be a list");
            for (size_t i = 0; i < connections->size(); ++i) {
                if (auto connected = connect((*connections)[i], "connections[" + std::to_string(i) + "]"); !connected)
                    return makeError(connected.error());
            }
        }

        // Everything is in place: now, and only now, the objects wake up.
        succeeded_ = true;
        for (auto& created : created_)
            awake(*created.object);

        for (auto& created : created_) {
            if (!created.id.empty())
                contents.objectsById.emplace(created.id, created.object);
        }
        return contents;
    }

private:
    struct Created {
        std::shared_ptr<Object> object;
        std::string className;
        std::string id;
    };
    struct Resolved {
        Object* object { nullptr };
        std::shared_ptr<Object> shared;
        std::string className;
        std::string label;
    };
    struct OutletMade {
        Object* source;
        std::string name;
    };
    struct OutletNameSet {
        Object* object;
        std::function<void()> clear;
    };
    struct ActionMade {
        Control* control;
        Object* target;
        std::string selector;
        ControlEvent event;
    };

    Error fail(const std::string& message) const { return makeError(source_ + ": " + message); }

    static std::string label(const std::string& id, const std::string& path, const std::string& className)
    {
        return "object " + (id.empty() ? path : "'" + id + "'") + " (" + className + ")";
    }

    Result<void> checkFileOwner(const OrderedJson& spec)
    {
        std::string unknown;
        if (!spec.is_object() || !spec.contains("class") || !spec["class"].is_string())
            return fail("\"fileOwner\" must be an object with a \"class\"");
        if (!hasOnlyKeys(spec, { "class", "comment" }, unknown))
            return fail("unknown key '" + unknown + "' in \"fileOwner\"");
        std::string expected = spec["class"].get<std::string>();
        if (!owner_)
            return fail("expects a File's Owner of class " + expected + ", got none");
        std::string actual(owner_->className());
        if (actual != expected && !registry_.isKindOfClass(actual, expected))
            return fail("expects a File's Owner of class " + expected + ", got " + actual);
        return {};
    }

    Result<std::shared_ptr<Object>> createObject(const OrderedJson& definition, const std::string& path)
    {
        if (!definition.is_object())
            return fail(path + ": expected an object definition, got " + brief(definition));
        std::string unknown;
        if (!hasOnlyKeys(definition, { "class", "id", "frame", "properties", "subviews", "comment" }, unknown))
            return fail(path + ": unknown key '" + unknown + "'");
        auto classIt = definition.find("class");
        if (classIt == definition.end() || !classIt->is_string() || classIt->get<std::string>().empty())
            return fail(path + ": \"class\" must name a class");
        std::string className = classIt->get<std::string>();

        std::string id;
        if (auto idIt = definition.find("id"); idIt != definition.end()) {
            if (!idIt->is_string() || idIt->get<std::string>().empty())
                return fail(path + ": \"id\" must be a non-empty string");
            id = idIt->get<std::string>();
            if (id == NibLoader::fileOwnerId)
                return fail(path + ": the id '" + id + "' is reserved for the File's Owner");
            if (externals_.contains(id))
                return fail(path + ": the id '" + id + "' is already an external object's");
            if (ids_.contains(id))
                return fail(path + ": duplicate id '" + id + "'");
        }

        auto object = registry_.create(className);
        if (!object)
            return fail(path + ": unknown class '" + className + "'");
        created_.push_back({ object, className, id });
        if (!id.empty())
            ids_[id] = created_.size() - 1;
        std::string name = label(id, path, className);

        if (auto frame = definition.find("frame"); frame != definition.end()) {
            if (auto applied = applyProperty(*object, className, name, path, "frame", *frame); !applied)
                return makeError(applied.error());
        }
        if (auto properties = definition.find("properties"); properties != definition.end()) {
            if (!properties->is_object())
                return fail(name + ": \"properties\" must be an object");
            for (auto& [key, value] : properties->items()) {
                if (auto applied = applyProperty(*object, className, name, path + ".properties", key, value); !applied)
                    return makeError(applied.error());
            }
        }
        if (auto subviews = definition.find("subviews"); subviews != definition.end()) {
            auto* view = dynamic_cast<View*>(object.get());
            if (!view)
                return fail(name + ": only views have subviews");
            if (!subviews->is_array())
                return fail(name + ": \"subviews\" must be a list");
            for (size_t i = 0; i < subviews->size(); ++i) {
                std::string childPath = path + ".subviews[" + std::to_string(i) + "]";
                auto child = createObject((*subviews)[i], childPath);
                if (!child)
                    return child;
                auto childView = std::dynamic_pointer_cast<View>(*child);
                if (!childView) {
                    auto& entry = created_[indexOf(child->get())];
                    return fail(
                        label(entry.id, childPath, entry.className) + ": is not a view and cannot be a subview");
                }
                view->addSubview(childView);
                attached_.push_back(childView.get());
            }
        }
        return object;
    }

    size_t indexOf(const Object* object) const
    {
        for (size_t i = 0; i < created_.size(); ++i) {
            if (created_[i].object.get() == object)
                return i;
        }
        return 0;
    }

    Result<void> applyProperty(Object& object, const std::string& className, const std::string& name,
        const std::string& path, const std::string& key, const OrderedJson& value)
    {
        if (auto applier = registry_.objectPropertyApplier(className, key)) {
            std::vector<std::shared_ptr<Object>> objects;
            std::string base = path + "." + key;
            if (value.is_array()) {
                for (size_t i = 0; i < value.size(); ++i) {
                    auto created = createObject(value[i], base + "[" + std::to_string(i) + "]");
                    if (!created)
                        return makeError(created.error());
                    objects.push_back(created.releaseValue());
                }
            } else {
                auto created = createObject(value, base);
                if (!created)
                    return makeError(created.error());
                objects.push_back(created.releaseValue());
            }
            if (!(*applier)(object, objects))
                return fail(name + ": the objects of '" + key + "' do not fit");
            return {};
        }
        auto applier = registry_.propertyApplier(className, key);
        if (!applier)
            return fail(name + ": unknown property '" + key + "'");
        if (!(*applier)(object, Json(value)))
            return fail(name + ": bad value for '" + key + "': " + brief(value));
        return {};
    }

    std::optional<Resolved> resolve(const std::string& id) const
    {
        if (id == NibLoader::fileOwnerId) {
            if (!owner_)
                return std::nullopt;
            // The owner need not be held by a shared_ptr (an outlet to it is not retained).
            std::shared_ptr<Object> shared = owner_->weak_from_this().lock();
            if (!shared)
                shared = std::shared_ptr<Object>(std::shared_ptr<Object>(), owner_);
            std::string className(owner_->className());
            return Resolved { owner_, shared, className, "File's Owner (" + className + ")" };
        }
        if (auto it = externals_.find(id); it != externals_.end() && it->second) {
            std::string className(it->second->className());
            return Resolved { it->second.get(), it->second, className,
                "external object '" + id + "' (" + className + ")" };
        }
        if (auto it = ids_.find(id); it != ids_.end()) {
            auto& entry = created_[it->second];
            return Resolved { entry.object.get(), entry.object, entry.className, label(entry.id, {}, entry.className) };
        }
        return std::nullopt;
    }

    Result<void> connect(const OrderedJson& connection, const std::string& path)
    {
        if (!connection.is_object())
            return fail(path + ": expected a connection object, got " + brief(connection));
        std::string unknown;
        if (!hasOnlyKeys(connection, { "outlet", "action", "from", "to", "event", "comment" }, unknown))
            return fail(path + ": unknown key '" + unknown + "'");
        bool isOutlet = connection.contains("outlet");
        bool isAction = connection.contains("action");
        if (isOutlet == isAction)
            return fail(path + ": a connection has either \"outlet\" or \"action\"");
        const OrderedJson& nameValue = connection[isOutlet ? "outlet" : "action"];
        if (!nameValue.is_string() || nameValue.get<std::string>().empty())
            return fail(path + ": \"" + (isOutlet ? "outlet" : "action") + "\" must be a non-empty string");
        std::string name = nameValue.get<std::string>();

        std::optional<Resolved> ends[2];
        const char* keys[2] = { "from", "to" };
        for (int i = 0; i < 2; ++i) {
            auto it = connection.find(keys[i]);
            if (it == connection.end() || !it->is_string())
                return fail(path + ": \"" + keys[i] + "\" must name an object");
            std::string id = it->get<std::string>();
            ends[i] = resolve(id);
            if (!ends[i]) {
                if (id == NibLoader::fileOwnerId)
                    return fail(path + ": connects the File's Owner, but none was given");
                return fail(path + ": no object '" + id + "'");
            }
        }
        Resolved& from = *ends[0];
        Resolved& to = *ends[1];

        if (isOutlet) {
            if (connection.contains("event"))
                return fail(path + ": an outlet has no \"event\"");
            if (!from.object->hasOutlet(name))
                return fail(path + ": " + from.label + " has no outlet '" + name + "'");
            if (!from.object->setOutlet(name, to.shared))
                return fail(path + ": " + from.label + ": the outlet '" + name + "' does not take " + to.label);
            outlets_.push_back({ from.object, name });
            nameOutlet(to, name);
            return {};
        }

        ControlEvent event = ControlEvent::TouchUpInside;
        if (auto it = connection.find("event"); it != connection.end()) {
            auto parsed = it->is_string() ? parseEvent(it->get<std::string>()) : std::nullopt;
            if (!parsed)
                return fail(path + ": unknown event " + brief(*it));
            event = *parsed;
        }
        if (!to.object->respondsToSelector(name))
            return fail(path + ": " + to.label + " does not respond to '" + name + "'");
        if (auto* control = dynamic_cast<Control*>(from.object)) {
            control->addTarget(to.object, name, event);
            actions_.push_back({ control, to.object, name, event });
            return {};
        }
        auto connector = registry_.actionConnector(from.className);
        if (!connector)
            return fail(path + ": " + from.label + " is not a control and cannot send actions");
        std::string eventName;
        for (auto& e : eventNames) {
            if (e.event == event)
                eventName = e.name;
        }
        auto undo = (*connector)(*from.object, to.object, name, eventName);
        if (!undo)
            return fail(path + ": " + from.label + " cannot send '" + name + "' on " + eventName);
        connectorUndos_.push_back(std::move(*undo));
        return {};
    }

    // The first outlet that reaches an object names it, for the view-tree dump.
    void nameOutlet(const Resolved& to, const std::string& name)
    {
        if (auto* view = dynamic_cast<View*>(to.object)) {
            if (view->outletName().empty()) {
                view->setOutletName(name);
                outletNames_.push_back({ to.object, [view] { view->setOutletName({}); } });
            }
            return;
        }
        auto access = registry_.outletNameAccess(to.className);
        if (access && access->get(*to.object).empty()) {
            access->set(*to.object, name);
            Object* object = to.object;
            outletNames_.push_back({ object, [object, set = access->set] { set(*object, {}); } });
        }
    }

    static void awake(Object& object)
    {
        if (auto* view = dynamic_cast<View*>(&object)) {
            view->awakeFromNib();
            return;
        }
        if (auto* awakable = dynamic_cast<NibAwakable*>(&object)) {
            awakable->awakeFromNib();
            return;
        }
        if (object.respondsToSelector("awakeFromNib"))
            object.invokeSelector("awakeFromNib", nullptr);
    }

    // Leaves the owner, the external objects and the created objects as if nothing had been
    // loaded, so that dropping the created objects frees them.
    void rollBack()
    {
        for (auto it = connectorUndos_.rbegin(); it != connectorUndos_.rend(); ++it)
            (*it)();
        for (auto it = actions_.rbegin(); it != actions_.rend(); ++it)
            it->control->removeTarget(it->target, it->selector, it->event);
        for (auto it = outletNames_.rbegin(); it != outletNames_.rend(); ++it)
            it->clear();
        for (auto it = outlets_.rbegin(); it != outlets_.rend(); ++it)
            it->source->setOutlet(it->name, nullptr);
        for (auto it = attached_.rbegin(); it != attached_.rend(); ++it)
            (*it)->removeFromSuperview();
        connectorUndos_.clear();
        actions_.clear();
        outletNames_.clear();
        outlets_.clear();
        attached_.clear();
        created_.clear();
    }

    std::string source_;
    Object* owner_;
    NibLoader::ExternalObjects externals_;
    const ClassRegistry& registry_;
    bool succeeded_ { false };

    std::vector<Created> created_; // creation order
    std::map<std::string, size_t, std::less<>> ids_; // id → index in created_
    std::vector<View*> attached_; // views added as subviews, in order
    std::vector<OutletMade> outlets_;
    std::vector<OutletNameSet> outletNames_;
    std::vector<ActionMade> actions_;
    std::vector<ClassRegistry::Undo> connectorUndos_;
};

bool isResourceName(std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

}

Result<NibContents> NibLoader::loadData(std::string_view text, std::string_view sourceName, Object* fileOwner,
    ExternalObjects externalObjects, const ClassRegistry& registry)
{
    std::string source(sourceName);
    OrderedJson document;
    try {
        document = OrderedJson::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: …"
        std::string message = e.what();
        if (auto bracket = message.find("] "); message.starts_with("[json.exception") && bracket != std::string::npos)
            message = message.substr(bracket + 2);
        return makeError(source + ": " + message);
    }
    Builder builder(source, fileOwner, std::move(externalObjects), registry);
    return builder.build(document);
}

Result<NibContents> NibLoader::loadFile(const std::filesystem::path& path, Object* fileOwner,
    ExternalObjects externalObjects, const ClassRegistry& registry)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return makeError("cannot read interface file " + path.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return makeError("cannot read interface file " + path.string());
    return loadData(text.str(), path.filename().string(), fileOwner, std::move(externalObjects), registry);
}

Result<NibContents> NibLoader::load(std::string_view nibName, Object* fileOwner, ExternalObjects externalObjects,
    const Bundle& bundle, const ClassRegistry& registry)
{
    // Interface files are resources of the bundle: a name may not reach outside it.
    if (!isResourceName(nibName))
        return makeError("'" + std::string(nibName) + "' is not an interface file name");
    auto path = bundle.pathForResource(nibName, "json");
    if (!path)
        return makeError("no interface file '" + std::string(nibName) + "' in " + bundle.resourcePath().string());
    return loadFile(*path, fileOwner, std::move(externalObjects), registry);
}

Result<std::string> NibLoader::mainNibName(const Bundle& bundle)
{
    auto value = bundle.objectForInfoDictionaryKey("NSMainNibFile");
    if (!value || !value->is_string() || value->get<std::string>().empty())
        return makeError("the info dictionary names no main interface file (NSMainNibFile)");
    return value->get<std::string>();
}

}
