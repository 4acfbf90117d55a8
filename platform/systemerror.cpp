/*
 * Formats an errno value as text and code: 2 gives "No such file or directory (0x00000002)".
 */
#include "systemerror.h"

#include <cstring>

namespace Platform {

QString windowsErrorString(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode))
        + QStringLiteral(" (0x%1)").arg(uint(errorCode), 8, 16, QLatin1Char('0'));
}

} // namespace Platform
