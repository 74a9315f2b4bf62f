#include "kit/nib/ClassRegistry.h"

#include <algorithm>

namespace kit {

ClassRegistry& ClassRegistry::shared()
{
    static ClassRegistry* registry = [] {
        auto* r = new ClassRegistry; // lives for the process; registered closures may be used at exit
        registerKitClasses(*r);
        return r;
    }();
    return *registry;
}

void ClassRegistry::registerClass(const ObjectClass& objectClass, std::string name)
{
    std::string baseName;
    if (auto* base = objectClass.base(); base && base != &ObjectClass::root())
        baseName = base->name();
    registerClass(
        name.empty() ? std::string(objectClass.name()) : std::move(name), objectClass.factory(), std::move(baseName));
}

void ClassRegistry::registerClass(std::string name, Factory factory, std::string baseName)
{
    std::lock_guard lock(mutex_);
    classes_[std::move(name)] = ClassEntry { std::move(factory), std::move(baseName) };
}

bool ClassRegistry::hasClass(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    return classes_.find(name) != classes_.end();
}

std::shared_ptr<Object> ClassRegistry::create(std::string_view name) const
{
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = classes_.find(name);
        if (it == classes_.end() || !it->second.factory)
            return nullptr;
        factory = it->second.factory;
    }
    // Outside the lock: a constructor may itself look classes up.
    return factory();
}

std::string ClassRegistry::baseClassName(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    auto it = classes_.find(name);
    return it == classes_.end() ? std::string() : it->second.base;
}

std::vector<std::string> ClassRegistry::lineage(std::string_view name) const
{
    std::vector<std::string> chain;
    std::string current(name);
    while (!current.empty() && std::find(chain.begin(), chain.end(), current) == chain.end()) {
        chain.push_back(current);
        auto it = classes_.find(current);
        if (it == classes_.end())
            break;
        current = it->second.base;
    }
    return chain;
}

bool ClassRegistry::isKindOfClass(std::string_view name, std::string_view ancestor) const
{
    std::lock_guard lock(mutex_);
    auto chain = lineage(name);
    return std::find(chain.begin(), chain.end(), ancestor) != chain.end();
}

void ClassRegistry::registerProperty(std::string className, std::string key, PropertyApplier applier)
{
    std::lock_guard lock(mutex_);
    properties_[std::move(className)][std::move(key)] = std::move(applier);
}

std::optional<ClassRegistry::PropertyApplier> ClassRegistry::propertyApplier(
    std::string_view className, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    for (auto& cls : lineage(className)) {
        auto table = properties_.find(cls);
        if (table == properties_.end())
            continue;
        auto it = table->second.find(key);
        if (it != table->second.end())
            return it->second;
    }
    return std::nullopt;
}

void ClassRegistry::registerObjectProperty(std::string className, std::string key, ObjectPropertyApplier applier)
{
    std::lock_guard lock(mutex_);
    objectProperties_[std::move(className)][std::move(key)] = std::move(applier);
}

std::optional<ClassRegistry::ObjectPropertyApplier> ClassRegistry::objectPropertyApplier(
    std::string_view className, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    for (auto& cls : lineage(className)) {
        auto table = objectProperties_.find(cls);
        if (table == objectProperties_.end())
            continue;
        auto it = table->second.find(key);
        if (it != table->second.end())
            return it->second;
    }
    return std::nullopt;
}

void ClassRegistry::registerActionConnector(std::string className, ActionConnector connector)
{
    std::lock_guard lock(mutex_);
    connectors_[std::move(className)] = std::move(connector);
}

std::optional<ClassRegistry::ActionConnector> ClassRegistry::actionConnector(std::string_view className) const
{
    std::lock_guard lock(mutex_);
    for (auto& cls : lineage(className)) {
        auto it = connectors_.find(cls);
        if (it != connectors_.end())
            return it->second;
    }
    return std::nullopt;
}

void ClassRegistry::registerOutletNameAccess(std::string className, OutletNameAccess access)
{
    std::lock_guard lock(mutex_);
    outletNames_[std::move(className)] = std::move(access);
}

std::optional<ClassRegistry::OutletNameAccess> ClassRegistry::outletNameAccess(std::string_view className) const
{
    std::lock_guard lock(mutex_);
    for (auto& cls : lineage(className)) {
        auto it = outletNames_.find(cls);
        if (it != outletNames_.end())
            return it->second;
    }
    return std::nullopt;
}

}
