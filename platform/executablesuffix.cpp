#include "executablesuffix.h"

namespace Vireo {

QString executableSuffix()
{
    return QString();
}

} // namespace Vireo
