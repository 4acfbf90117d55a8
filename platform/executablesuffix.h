#ifndef VIREO_EXECUTABLESUFFIX_H
#define VIREO_EXECUTABLESUFFIX_H

#include <QString>

namespace Platform {

// What follows the name of a program file on this system: nothing on Linux.
QString executableSuffix();

} // namespace Platform

#endif // VIREO_EXECUTABLESUFFIX_H
