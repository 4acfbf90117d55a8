/*
 * Walks a folder tree, hidden entries included, and turns each entry into one line of text keyed
 * by its path relative to the root. Comparing two such maps shows what was added, removed or
 * changed.
 */
#include "treesnapshot.h"

#include "symboliclink.h"
#include "testfilecontent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

namespace TestSupport {

namespace {

// Qt keeps one hexadecimal digit each for owner, current user, group and others: a 0644 file owned
// by the user running the test gives 6644.
QString permissionText(const QFileInfo &info)
{
    return QString::number(int(info.permissions() & 0x7777), 16);
}

// To the precision 7z keeps (100 ns): losing a file's time is a change.
QString modificationTime(const QString &path)
{
    struct stat status;
    // lstat() reads the time of a link itself, not of its target.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("?");
    // Padded to seven digits so that the fraction reads right: 1500 ns gives 15, written as
    // 0000015.
    return QStringLiteral("%1.%2").arg(qint64(status.st_mtim.tv_sec)).arg(status.st_mtim.tv_nsec / 100, 7, 10, QLatin1Char('0'));
}

} // namespace

QMap<QString, QString> treeSnapshot(const QString &root, const QStringList &rewritten)
{
    QMap<QString, QString> snapshot;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(it.filePath());
        // Asked first because isDir() follows links: a link to a folder would be recorded as a
        // folder.
        if (info.isSymLink()) {
            snapshot.insert(name, QStringLiteral("link %1 %2").arg(Platform::symbolicLinkTarget(it.filePath()),
                modificationTime(it.filePath())));
        } else if (info.isDir()) {
            snapshot.insert(name, QStringLiteral("dir ") + permissionText(info));
        } else {
            const QByteArray hash = QCryptographicHash::hash(fileContent(it.filePath()), QCryptographicHash::Sha1);
            snapshot.insert(name, QStringLiteral("file %1 %2 %3").arg(permissionText(info), QString::fromLatin1(hash.toHex()),
                rewritten.contains(name) ? QStringLiteral("-") : modificationTime(it.filePath())));
        }
    }
    return snapshot;
}

} // namespace TestSupport
