#ifndef VIREO_VERBOSE_H
#define VIREO_VERBOSE_H

#include <ostream>

namespace Vireo {

// The process-wide verbose flag ("--verbose" or "-v"). Read at every call, so
// it may change at any time.
void setVerbose(bool verbose);
bool isVerbose();

// Standard output line by line while verbose output is on, otherwise a
// stream that drops everything.
std::ostream &verbose();

} // namespace Vireo

#endif // VIREO_VERBOSE_H
