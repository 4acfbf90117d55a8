#ifndef PLATFORM_PROCESSTABLE_H
#define PLATFORM_PROCESSTABLE_H

#include <QList>
#include <QString>

namespace Platform {

// The ids of every process the system shows in /proc, in the order it lists them.
QList<quint32> runningProcessIds();

// The executable a process runs from, as the kernel reports it (also for a file
// removed since it started); empty when the process is gone, is a zombie or
// belongs to someone whose processes we may not inspect.
QString executableOfProcess(quint32 processId);

// Whether the process runs as the user this process runs as; false when it is
// gone.
bool isProcessOfCurrentUser(quint32 processId);

} // namespace Platform

#endif // PLATFORM_PROCESSTABLE_H
