#ifndef VIREO_EXECUTABLECHECK_H
#define VIREO_EXECUTABLECHECK_H

#include <QString>

class QIODevice;

namespace Platform {

// Whether the device (open for reading) holds a whole executable for the
// machine this program runs on: an ELF program (ET_EXEC, or ET_DYN with an
// interpreter, which a shared library lacks) of the same class, byte order
// and machine as this process, with its program headers, loaded segments and
// section headers inside the data. A download cut short fails the test.
// `reason` receives why not. The position of the device is not kept.
bool isCompleteExecutable(QIODevice *device, QString *reason);

} // namespace Platform

#endif // VIREO_EXECUTABLECHECK_H
