/*
 * Reads the process ids a script left in a file and polls /proc until a process has ended. Both go
 * through fileContent(), whose empty result for an unreadable file means no ids, or a process that
 * is gone.
 */
#include "processgone.h"

#include "testfilecontent.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace TestSupport {

QList<qint64> processIdsIn(const QString &file)
{
    QList<qint64> ids;
    const QList<QByteArray> lines = fileContent(file).split('\n');
    for (const QByteArray &line : lines) {
        bool ok = false;
        const qint64 id = line.trimmed().toLongLong(&ok);
        if (ok && id > 0)
            ids << id;
    }
    return ids;
}

bool processEnds(qint64 pid, int msecs)
{
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        const QByteArray stat = fileContent(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state follows the name in parentheses.
        const int nameEnd = stat.lastIndexOf(')');
        // The name may hold parentheses itself, so the last one counts: in "7 (a) b) Z 1" the
        // state is two characters after it.
        if (stat.isEmpty() || (nameEnd > 0 && stat.mid(nameEnd + 2, 1) == "Z"))
            return true;
        // Tested after the look at /proc, so a time of 0 still gets one look.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

} // namespace TestSupport
