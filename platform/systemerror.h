#ifndef VIREO_SYSTEMERROR_H
#define VIREO_SYSTEMERROR_H

#include <QString>

namespace Platform {

// The system's text for an error code, followed by the code as " (0x%08x)". Keeps the name the Windows code
// calls; here the code is an errno value and the text is strerror's.
QString windowsErrorString(int errorCode);

} // namespace Platform

#endif // VIREO_SYSTEMERROR_H
