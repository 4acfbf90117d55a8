#include "processtable.h"

#include <QDir>
#include <QFile>

#include <limits.h>
#include <unistd.h>

namespace Platform {

QList<quint32> runningProcessIds()
{
    QList<quint32> ids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const quint32 id = entry.toUInt(&isNumber);
        if (isNumber && id > 0)
            ids.append(id);
    }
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

} // namespace Platform
