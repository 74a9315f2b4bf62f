#include "processing/DeleteCommand.h"

namespace lumivane {

DeleteCommand::DeleteCommand(const std::vector<std::string>& pathArray)
    : pathArray_(pathArray.begin(), pathArray.end())
{
}

}
