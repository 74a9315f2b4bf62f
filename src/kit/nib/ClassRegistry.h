#pragma once

#include "kit/foundation/Object.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Creates objects by class name, for interface files and for the run-time lookups of
// classes by name. Each class may name a base class; property appliers and action
// connectors registered for a base class serve its subclasses too. The kit's own classes
// are registered on first use of shared() (see NibKitClasses.cpp); the application
// registers its classes before it loads its first interface file. Thread-safe.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;
    // Sets one property from its JSON value; false when the value does not fit.
    using PropertyApplier = std::function<bool(Object&, const nlohmann::json&)>;
    // Sets a property whose value is one or more objects defined inline in the interface
    // file (a navigation bar's items, an item's bar button items); a single definition
    // arrives as a list of one. False when the objects do not fit.
    using ObjectPropertyApplier = std::function<bool(Object&, const std::vector<std::shared_ptr<Object>>&)>;
    // Connects an action of a sender that is not a control (a bar button item): target,
    // selector, event name. Returns what undoes the connection (a failed load calls it), or
    // nullopt when the sender cannot send the action on that event.
    using Undo = std::function<void()>;
    using ActionConnector = std::function<std::optional<Undo>(
        Object& sender, Object* target, const std::string& selector, std::string_view event)>;

    // The registry with the kit's classes.
    static ClassRegistry& shared();
    // An empty registry (tests build their own).
    ClassRegistry() = default;
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // Registers a class from its table (ObjectClass.h): its name, its factory and, as its
    // base, the nearest base table's name (none for a class right on Object). `name`
    // registers it under another name (a class the design names differently per platform).
    // Registering a name again replaces its factory and base.
    void registerClass(const ObjectClass& objectClass, std::string name = {});
    // A class known only by name, with its factory (may be null) and base name. Classes
    // register through their tables; this is the registry's own primitive.
    void registerClass(std::string name, Factory factory, std::string baseName = {});
    bool hasClass(std::string_view name) const;
    // A new instance, or null when the class is unknown.
    std::shared_ptr<Object> create(std::string_view name) const;
    // The registered base class's name; empty for a root or an unknown class.
    std::string baseClassName(std::string_view name) const;
    // Whether `name` is `ancestor` or inherits from it along the registered bases.
    bool isKindOfClass(std::string_view name, std::string_view ancestor) const;

    void registerProperty(std::string className, std::string key, PropertyApplier applier);
    // The applier for the key, from the class itself or its nearest base that has one.
    std::optional<PropertyApplier> propertyApplier(std::string_view className, std::string_view key) const;

    void registerObjectProperty(std::string className, std::string key, ObjectPropertyApplier applier);
    std::optional<ObjectPropertyApplier> objectPropertyApplier(std::string_view className, std::string_view key) const;

    void registerActionConnector(std::string className, ActionConnector connector);
    std::optional<ActionConnector> actionConnector(std::string_view className) const;

    // Reads and writes the name a non-view object keeps of the outlet that an interface file
    // connected to it, for the view-tree dump (bar button items). Views have their own.
    struct OutletNameAccess {
        std::function<std::string(const Object&)> get;
        std::function<void(Object&, std::string)> set;
    };
    void registerOutletNameAccess(std::string className, OutletNameAccess access);
    std::optional<OutletNameAccess> outletNameAccess(std::string_view className) const;

private:
    struct ClassEntry {
        Factory factory;
        std::string base;
    };
    // The class and its bases, nearest first; stops at a cycle. Lock held.
    std::vector<std::string> lineage(std::string_view name) const;

    mutable std::mutex mutex_;
    std::map<std::string, ClassEntry, std::less<>> classes_; // guarded by mutex_
    std::map<std::string, std::map<std::string, PropertyApplier, std::less<>>, std::less<>> properties_; // guarded
    std::map<std::string, std::map<std::string, ObjectPropertyApplier, std::less<>>, std::less<>>
        objectProperties_; // guarded
    std::map<std::string, ActionConnector, std::less<>> connectors_; // guarded by mutex_
    std::map<std::string, OutletNameAccess, std::less<>> outletNames_; // guarded by mutex_
};

// Registers the kit's classes, their properties and action connectors (NibKitClasses.cpp).
void registerKitClasses(ClassRegistry&);

}
