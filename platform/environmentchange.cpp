/*
 * Does nothing and returns true, so callers see no failure.
 */
#include "environmentchange.h"

namespace Platform {

bool broadcastEnvironmentChange()
{
    return true;
}

} // namespace Platform
