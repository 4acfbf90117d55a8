/*
 * Reads and writes whole files in one call.
 */
#include "testfilecontent.h"

#include <QFile>

namespace TestSupport {

bool writeFileContent(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write also counts as failure, as does the -1 that write() returns on error.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace TestSupport
