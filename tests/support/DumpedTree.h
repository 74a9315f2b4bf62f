#pragma once

// Looking views up in a view-tree dump (the program's `dump` command): each view is an
// object with its "class", its "outlet" where an interface file named it, and "subviews".

#include <nlohmann/json.hpp>

#include <string>

namespace test_support {

// The first view, depth first, whose `key` ("outlet" or "class") is `value`; null if none.
inline const nlohmann::json* findDumped(const nlohmann::json& view, const char* key, const std::string& value)
{
    if (view.value(key, "") == value)
        return &view;
    auto subviews = view.find("subviews");
    if (subviews == view.end() || !subviews->is_array())
        return nullptr;
    for (const auto& child : *subviews) {
        if (const nlohmann::json* found = findDumped(child, key, value))
            return found;
    }
    return nullptr;
}

inline const nlohmann::json* findOutlet(const nlohmann::json& tree, const std::string& outlet)
{
    return findDumped(tree, "outlet", outlet);
}

inline const nlohmann::json* findClass(const nlohmann::json& tree, const std::string& className)
{
    return findDumped(tree, "class", className);
}

}
