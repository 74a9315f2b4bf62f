#include "platform/DefaultApplication.h"

#include <gio/gio.h>

namespace lumivane {

kit::Result<void> openWithDefaultApplication(const std::string& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string why = error && error->message ? error->message : "no application opens it";
    g_clear_error(&error);
    return kit::makeError(why);
}

std::string fileURIForPath(const std::filesystem::path& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string result = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return result;
}

}
