#ifndef VIREO_DETACHEDSTART_H
#define VIREO_DETACHEDSTART_H

#include <QString>
#include <QStringList>

namespace Vireo {

// Starts a program detached from this process, in a session of its own, with standard input and output on
// /dev/null, so that it shows nothing and outlives its starter. The process wrapper uses it for local detached
// starts and the elevated server for "QProcess::startDetached". An empty working directory keeps the current
// one. Returns whether the program started; pid, when given, receives its process id (left alone on failure).
bool startDetachedHidden(const QString &program, const QStringList &arguments, const QString &workingDirectory,
    qint64 *pid = nullptr);

} // namespace Vireo

#endif // VIREO_DETACHEDSTART_H
