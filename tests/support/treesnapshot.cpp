#include "treesnapshot.h"

#include "symboliclink.h"
#include "testfilecontent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace TestSupport {

namespace {

QString permissionText(const QFileInfo &info)
{
    return QString::number(int(info.permissions() & 0x7777), 16);
}

} // namespace

QMap<QString, QString> treeSnapshot(const QString &root)
{
    QMap<QString, QString> snapshot;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(it.filePath());
        if (info.isSymLink()) {
            snapshot.insert(name, QStringLiteral("link ") + Platform::symbolicLinkTarget(it.filePath()));
        } else if (info.isDir()) {
            snapshot.insert(name, QStringLiteral("dir ") + permissionText(info));
        } else {
            const QByteArray hash = QCryptographicHash::hash(fileContent(it.filePath()), QCryptographicHash::Sha1);
            snapshot.insert(name, QStringLiteral("file %1 %2").arg(permissionText(info), QString::fromLatin1(hash.toHex())));
        }
    }
    return snapshot;
}

} // namespace TestSupport
