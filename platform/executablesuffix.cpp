/*
 * Answers with a null QString, so appending it changes no name.
 */
#include "executablesuffix.h"

namespace Platform {

QString executableSuffix()
{
    return QString();
}

} // namespace Platform
