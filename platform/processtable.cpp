#include "processtable.h"

#include <QFile>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

QList<quint32> runningProcessIds()
{
    // Read directly: while elevation is active, Qt's file classes ask the elevated server.
    QList<quint32> ids;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return ids;
    while (const dirent *entry = ::readdir(proc)) {
        bool isNumber = false;
        const quint32 id = QByteArray(entry->d_name).toUInt(&isNumber);
        if (isNumber && id > 0)
            ids.append(id);
    }
    ::closedir(proc);
    return ids;
}

QString executableOfProcess(quint32 processId)
{
    const QByteArray link = "/proc/" + QByteArray::number(processId) + "/exe";
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.constData(), buffer, PATH_MAX);
    if (length <= 0)
        return QString();

    QByteArray path(buffer, int(length));
    // The kernel marks an executable replaced or removed since the start.
    static const QByteArray deletedMark(" (deleted)");
    if (path.endsWith(deletedMark))
        path.chop(deletedMark.size());
    return QFile::decodeName(path);
}

bool isProcessOfCurrentUser(quint32 processId)
{
    // The kernel gives a process's folder its effective user.
    struct stat info;
    const QByteArray folder = "/proc/" + QByteArray::number(processId);
    return ::stat(folder.constData(), &info) == 0 && info.st_uid == ::geteuid();
}

} // namespace Platform
