/*
 * Makes a folder path and remembers whether it did, so that the destructor can undo the step
 * unless release() was called first. Only the innermost folder is removed again; parents made
 * along with it stay.
 */
#include "createdfolderguard.h"

#include "sevenzipexception.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace Lib7z {

CreatedFolderGuard::CreatedFolderGuard(const QString &path)
    : m_path(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')))
{
}

CreatedFolderGuard::~CreatedFolderGuard()
{
    // m_created stays false when the folder already existed or could not be made, so a folder
    // found in place is never removed.
    if (m_released || !m_created)
        return;
    // A folder that holds something stays, without a word.
    if (!QDir(m_path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return;
    if (!QDir().rmdir(m_path))
        qWarning().noquote() << "Could not delete directory " + m_path;
}

QStringList CreatedFolderGuard::tryCreate()
{
    if (m_path.isEmpty())
        return QStringList();
    const QFileInfo info(m_path);
    if (info.exists()) {
        if (info.isDir())
            return QStringList();
        throw SevenZipException(tr("Path exists but is not a folder: %1").arg(m_path));
    }

    QStringList missing;
    // The list has to be built before mkpath(), while the gaps still show. For "/a/b/c" with only
    // "/a" present it becomes "/a/b", "/a/b/c".
    for (QString folder = m_path; !folder.isEmpty() && !QFileInfo(folder).exists();
         folder = folder.left(folder.lastIndexOf(QLatin1Char('/')))) {
        missing.prepend(QFileInfo(folder).absoluteFilePath());
    }
    // A file further up is no folder to create into either.
    if (!QDir().mkpath(m_path)) {
        // The parent of the outermost missing folder is where creation had to start, so a file in
        // the way is found there.
        const QString blocker = QFileInfo(missing.value(0)).absolutePath();
        if (QFileInfo(blocker).exists() && !QFileInfo(blocker).isDir())
            throw SevenZipException(tr("Path exists but is not a folder: %1").arg(blocker));
        throw SevenZipException(tr("Could not create folder: %1").arg(m_path));
    }
    m_created = true;
    return missing;
}

} // namespace Lib7z
