#ifndef WRENUPDATER_PROCESSINFO_H
#define WRENUPDATER_PROCESSINFO_H

#include <QList>
#include <QString>

namespace WrenUpdater {

// A running process as the process list shows it: its id and the full path of
// the executable it runs from.
struct ProcessInfo
{
    quint32 id = 0;
    QString name;
};

// Every process whose executable can be read; the others are left out.
QList<ProcessInfo> runningProcesses();

// Asks the process to quit and ends it by force when it is still there after
// msecs (-1 waits without limit). True only when it had to be ended by force and
// that worked; false when it is gone or runs another program by now, when it
// quit within the wait, or when it could not be ended.
bool killProcess(const ProcessInfo &process, int msecs);

} // namespace WrenUpdater

#endif // WRENUPDATER_PROCESSINFO_H
