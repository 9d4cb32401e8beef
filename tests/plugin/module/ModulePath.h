#pragma once

#include <cstdlib>
#include <string>

namespace moduletests
{

/** The module under test: $BRISVANTOLUMEN_MODULE if set, else the one this build made. */
inline std::string modulePath()
{
    const char* fromEnvironment = std::getenv ("BRISVANTOLUMEN_MODULE");
    return fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment : BRISVANTOLUMEN_MODULE_PATH;
}

} // namespace moduletests
