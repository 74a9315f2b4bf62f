#pragma once

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Object.h"
#include "kit/foundation/Result.h"
#include "kit/nib/ClassRegistry.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Interface files: JSON documents in the resources folder, `<name>.json` (localised copies
// in `<lang>.lproj/` win, as for every resource). The main one is named by the info
// dictionary's "NSMainNibFile". Format:
//
//   {
//     "fileOwner": { "class": "UIApplication" },           optional: the owner's class, checked
//     "objects": [                                          top-level objects, in order
//       { "class": "LumivaneAppDelegate", "id": "delegate" },   objects need not be views
//       { "class": "UIWindow", "id": "window",
//         "frame": [0, 0, 320, 480],                        [x, y, width, height]
//         "properties": { "backgroundColor": "black" },     applied in the order written
//         "subviews": [ { "class": "UIView", "id": "mainView", … } ] }   back to front
//     ],
//     "connections": [
//       { "outlet": "delegate", "from": "File's Owner", "to": "delegate" },
//       { "outlet": "window", "from": "delegate", "to": "window" },
//       { "action": "gotoInfoPage:", "from": "infoButton", "to": "delegate",
//         "event": "touchUpInside" }                        event optional: touchUpInside
//     ]
//   }
//
// An object has "class" (a class of the registry) and optionally "id" (unique in the file),
// "frame", "properties" and "subviews" (views only). "comment" is allowed in the document,
// in objects and in connections, and ignored; any other key is an error, so that a typo is
// not silently dropped. Property names and value forms are the registry's (the kit's in
// NibKitClasses.cpp, value forms in NibValues.h); a property whose value is an object
// ("items" of a navigation bar) holds inline object definitions, with ids of their own.
//
// "from" and "to" name an object by id, "File's Owner" (the owner passed to load), or one
// of the external objects passed to load. An outlet is set with setOutlet on the "from"
// object, whose class table (ObjectClass.h) must have it and accept the "to" object; a view (or a bar button item) that
// gets connected keeps the first outlet name, for the view-tree dump. An action's sender must be a control (or a class
// with a registered action connector, as bar button items have) and its target's class table must have the selector.
// Events: touchDown, touchDownRepeat, touchDragInside, touchDragOutside, touchDragEnter, touchDragExit, touchUpInside,
// touchUpOutside, touchCancel, valueChanged, allTouchEvents, allEvents.
//
// Loading creates the objects in file order (each before its property objects and its
// subviews), applies frames and properties, builds the subview trees, connects outlets and
// then actions in file order, and only when all of that succeeded sends awakeFromNib to
// every created object in creation order (views through View::awakeFromNib, other objects
// through NibAwakable or the "awakeFromNib" selector). The owner and external objects get
// none. On any error nothing is left behind: outlets already set are set back to null,
// actions and outlet names given to surviving objects taken back, created views detached
// and every created object dropped; the error names
// the file and the object ("MainWindow.json: object 'navbar' (UINavigationBar): unknown
// property 'tint'"). Main thread only.
struct NibContents {
    // Top-level objects, in file order: the file's objects are retained through these
    // (subviews by their superviews, items by their bars); what the caller or the outlets
    // do not retain goes when these go.
    std::vector<std::shared_ptr<Object>> topLevelObjects;
    // Every created object that has an id, top-level or nested. Not retained, so that
    // keeping the contents keeps nothing alive that its owner has let go.
    std::map<std::string, std::weak_ptr<Object>, std::less<>> objectsById;

    // The object with the id; null when there is none or it has gone.
    std::shared_ptr<Object> object(std::string_view id) const
    {
        auto it = objectsById.find(id);
        return it == objectsById.end() ? nullptr : it->second.lock();
    }
    template<typename T>
    std::shared_ptr<T> objectAs(std::string_view id) const
    {
        return std::dynamic_pointer_cast<T>(object(id));
    }
};

// For non-view objects of interface files that want awakeFromNib as a virtual function
// (views have View::awakeFromNib).
class NibAwakable {
public:
    virtual ~NibAwakable() = default;
    virtual void awakeFromNib() = 0;
};

class NibLoader {
public:
    using ExternalObjects = std::map<std::string, std::shared_ptr<Object>, std::less<>>;

    static constexpr std::string_view fileOwnerId = "File's Owner";

    // Loads the interface file `nibName` (a resource name: no folders, no extension) of the
    // bundle. The owner may be null when the file makes no connection to it.
    static Result<NibContents> load(std::string_view nibName, Object* fileOwner, ExternalObjects externalObjects = {},
        const Bundle& bundle = Bundle::mainBundle(), const ClassRegistry& registry = ClassRegistry::shared());
    static Result<NibContents> loadFile(const std::filesystem::path&, Object* fileOwner,
        ExternalObjects externalObjects = {}, const ClassRegistry& registry = ClassRegistry::shared());
    // `sourceName` starts the error messages ("MainWindow.json").
    static Result<NibContents> loadData(std::string_view text, std::string_view sourceName, Object* fileOwner,
        ExternalObjects externalObjects = {}, const ClassRegistry& registry = ClassRegistry::shared());

    // The main interface file's name from the info dictionary ("NSMainNibFile").
    static Result<std::string> mainNibName(const Bundle& bundle = Bundle::mainBundle());
};

}
