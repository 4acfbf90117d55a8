#ifndef VIREO_EXECUTABLESUFFIX_H
#define VIREO_EXECUTABLESUFFIX_H

#include <QString>

namespace Vireo {

// What follows the name of a program file on this system: nothing on Linux.
QString executableSuffix();

} // namespace Vireo

#endif // VIREO_EXECUTABLESUFFIX_H
