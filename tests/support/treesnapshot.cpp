#include "treesnapshot.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

QString permissionText(const QFileInfo &info)
{
    return QString::number(int(info.permissions() & 0x7777), 16);
}

QString linkText(const QString &path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), buffer.size());
    return length < 0 ? QString() : QFile::decodeName(buffer.left(int(length)));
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
            snapshot.insert(name, QStringLiteral("link ") + linkText(it.filePath()));
        } else if (info.isDir()) {
            snapshot.insert(name, QStringLiteral("dir ") + permissionText(info));
        } else {
            QFile file(it.filePath());
            file.open(QIODevice::ReadOnly);
            snapshot.insert(name, QStringLiteral("file %1 %2").arg(permissionText(info),
                QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex())));
        }
    }
    return snapshot;
}

bool runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory,
    QByteArray *output)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        qWarning() << program << arguments << "did not run:" << process.errorString();
        return false;
    }
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:" << text;
        return false;
    }
    return true;
}
