#ifndef VIREO_PROCESSUTILS_H
#define VIREO_PROCESSUTILS_H

#include <QCryptographicHash>
#include <QString>
#include <QStringList>

class QIODevice;

// The process's arguments, element 0 the program, before any application
// object exists. Decoded as the application object decodes them.
QStringList argumentsFromCommandLine(int argc, char **argv);

namespace Vireo {

// Replaces each %NAME% by the value of the environment variable NAME (an
// unset name vanishes with its percent signs; a lone "%" stays).
QString replaceWindowsEnvironmentVariables(const QString &text);

// Waits at least the given time (and at least 10 ms) while handling the
// calling thread's events.
void sleepProcessingEvents(int milliseconds);

// The digest of what can still be read from the device, read in 1 MiB blocks
// through one buffer made once per process. Calls must not overlap.
QByteArray calculateHash(QIODevice *device, QCryptographicHash::Algorithm algorithm);

// One Windows command line from a program and its arguments, quoted by the
// Windows rules. Programs here start from argument lists; this is kept for
// the places that hand a complete command line on.
QString createCommandLine(const QString &program, const QStringList &arguments);

} // namespace Vireo

#endif // VIREO_PROCESSUTILS_H
