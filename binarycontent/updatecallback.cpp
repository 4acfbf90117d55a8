/*
 * Ignores each reported path by default, so overriding setCurrentFile() is optional.
 */
#include "updatecallback.h"

namespace Lib7z {

UpdateCallback::~UpdateCallback() = default;

void UpdateCallback::setCurrentFile(const QString &)
{
}

} // namespace Lib7z
