#include "archiveextractor.h"

#include "archivereader.h"
#include "createdfolderguard.h"
#include "error.h"
#include "extractcallback.h"
#include "filemode.h"
#include "fileutils.h"
#include "lib7z_facade.h"
#include "filecreationmask.h"
#include "sevenzipexception.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

namespace Lib7z {

namespace {

bool existsOrIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Permissions are applied with the process's umask taken off, as tar does.
QFileDevice::Permissions maskedPermissions(int mode)
{
    return permissionsFromMode(mode & 0777 & ~Platform::fileCreationMask());
}

bool isInsideOrEqual(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

ArchiveExtractor::ArchiveExtractor(ExtractCallback *callback, const QString &targetDirectory)
    : m_callback(callback)
    , m_targetDirectory(QDir::cleanPath(QDir(targetDirectory).absolutePath()))
{
}

void ArchiveExtractor::extract(QIODevice *archive)
{
    m_total = totalSize(archive);
    m_completed = 0;

    ArchiveReader reader(archive);
    if (!reader.open())
        throw SevenZipException(tr("Could not open archive"));
    while (archive_entry *entry = reader.nextEntry())
        extractItem(reader, entry);
    applyFolderFixups();
}

quint64 ArchiveExtractor::totalSize(QIODevice *archive) const
{
    // A pass over the headers alone: 7z keeps them together, so this reads
    // no item data. It also refuses a hostile path before anything is written.
    ArchiveReader reader(archive);
    if (!reader.open()) {
        qWarning().noquote() << "Could not open archive:" << reader.errorString();
        throw SevenZipException(tr("Could not open archive"));
    }
    quint64 total = 0;
    while (archive_entry *entry = reader.nextEntry()) {
        checkedRelativePath(reader.entryPath(entry));
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            total += quint64(archive_entry_size(entry));
    }
    return total;
}

QString ArchiveExtractor::checkedRelativePath(const QString &itemPath) const
{
    if (itemPath.startsWith(QLatin1Char('/')) || (itemPath.size() > 1 && itemPath.at(1) == QLatin1Char(':')))
        throw SevenZipException(tr("Refusing archive item with an absolute path: %1").arg(itemPath));
    QStringList parts;
    const QStringList sections = itemPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &section : sections) {
        if (section == QLatin1String(".."))
            throw SevenZipException(
                tr("Refusing archive item whose path leads out of the target folder: %1").arg(itemPath));
        if (section != QLatin1String("."))
            parts.append(section);
    }
    return parts.join(QLatin1Char('/'));
}

// Folders that exist already on the way to an item must not lead elsewhere
// through a link; folders still missing will be made inside the target.
void ArchiveExtractor::checkStaysInside(const QString &path) const
{
    QString existing = path;
    while (!existsOrIsLink(existing) && existing.length() > m_targetDirectory.length())
        existing = existing.left(existing.lastIndexOf(QLatin1Char('/')));
    if (existing.length() <= m_targetDirectory.length())
        return;
    const QString canonicalTarget = QFileInfo(m_targetDirectory).canonicalFilePath();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty() || canonicalTarget.isEmpty() || !isInsideOrEqual(canonical, canonicalTarget))
        throw SevenZipException(
            tr("Refusing archive item that leads through a link out of the target folder: %1").arg(path));
}

void ArchiveExtractor::extractItem(ArchiveReader &reader, archive_entry *entry)
{
    const QString relativePath = checkedRelativePath(reader.entryPath(entry));
    if (relativePath.isEmpty())
        return;
    const QString path = m_targetDirectory + QLatin1Char('/') + relativePath;
    const QString folder = QFileInfo(path).path();
    const int type = archive_entry_filetype(entry);
    const bool isFolder = type == AE_IFDIR;

    checkStaysInside(folder);
    CreatedFolderGuard guard(folder);
    const QStringList createdFolders = guard.tryCreate();
    if (isFolder) {
        checkStaysInside(path);
        CreatedFolderGuard itemFolder(path);
        itemFolder.tryCreate();
        itemFolder.release();
    }
    for (const QString &created : createdFolders)
        m_callback->setCurrentFile(created);
    if (!isFolder && !m_callback->prepareForFile(path))
        throw SevenZipException(errorTextForResult(ResultFail));
    m_callback->setCurrentFile(path);

    if (isFolder) {
        guard.release();
        m_folderFixups.append({ path, int(archive_entry_perm(entry)) });
        return;
    }
    if (type != AE_IFLNK && type != AE_IFREG)
        throw SevenZipException(tr("Refusing archive item of an unsupported type: %1").arg(path));
    if (type == AE_IFLNK) {
        removeExisting(path);
        createLink(path, relativePath, entry);
        guard.release();
        return;
    }

    // Written beside the item under a fresh name and renamed into place once
    // complete: a failure leaves what was there, and a link put at the item's
    // name in the meantime is replaced, never written through.
    const QFileInfo existing(path);
    if (existing.isDir() && !existing.isSymLink())
        throw SevenZipException(tr("Could not open file: %1 (%2)").arg(path, tr("a folder of that name is in the way")));
    QTemporaryFile file(folder + QStringLiteral("/.extracting.XXXXXX"));
    if (!file.open())
        throw SevenZipException(tr("Could not open file: %1 (%2)").arg(path, file.errorString()));
    guard.release();
    writeData(reader, &file, path);
    finishFile(&file, entry);
    removeExisting(path);
    if (!QFile::rename(file.fileName(), path)) {
        throw SevenZipException(
            tr("Could not open file: %1 (%2)").arg(path, tr("the existing file cannot be replaced")));
    }
    file.setAutoRemove(false);
}

// An existing file or link is replaced, never written through; a folder is
// never replaced.
void ArchiveExtractor::removeExisting(const QString &path) const
{
    const QFileInfo existing(path);
    if ((existing.isSymLink() || (existing.exists() && !existing.isDir())) && !QFile::remove(path))
        throw SevenZipException(
            tr("Could not open file: %1 (%2)").arg(path, tr("the existing file cannot be replaced")));
}

void ArchiveExtractor::createLink(const QString &path, const QString &relativePath, archive_entry *entry)
{
    const char *utf8 = archive_entry_symlink_utf8(entry);
    const QString target = utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(archive_entry_symlink(entry));
    const QString relativeFolder = QFileInfo(relativePath).path();
    const QString resolved = QDir::cleanPath(relativeFolder + QLatin1Char('/') + target);
    if (target.isEmpty() || QDir::isAbsolutePath(target) || resolved == QLatin1String("..")
        || resolved.startsWith(QLatin1String("../"))) {
        throw SevenZipException(
            tr("Refusing archive link that points out of the target folder: %1 -> %2").arg(path, target));
    }
    if (!QFile::link(target, path))
        throw SevenZipException(tr("Could not create link: %1").arg(path));
}

void ArchiveExtractor::writeData(ArchiveReader &reader, QFile *file, const QString &path)
{
    auto fail = [&](const QString &message) {
        file->close();
        file->remove();
        throw SevenZipException(message);
    };
    qint64 written = 0;
    for (;;) {
        const void *data = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(reader.handle(), &data, &size, &offset);
        if (result == ARCHIVE_EOF)
            break;
        // libarchive tells of a bad checksum as a warning, after the data:
        // such a file is damaged and must not stay.
        if (result != ARCHIVE_OK)
            fail(tr("Could not extract %1: %2").arg(path, reader.errorString()));
        if (offset > written) {
            if (!file->seek(offset))
                fail(tr("Could not extract %1: %2").arg(path, file->errorString()));
            written = offset;
        }
        try {
            Vireo::blockingWrite(file, static_cast<const char *>(data), qint64(size));
        } catch (const Vireo::Error &error) {
            fail(error.message());
        }
        written += qint64(size);
        m_completed += size;
        if (m_total != 0) {
            const qint32 answer = m_callback->setCompleted(m_completed, m_total);
            if (answer != ResultOk)
                fail(errorTextForResult(answer));
        }
    }
    if (file->size() < written && !file->resize(written))
        fail(tr("Could not extract %1: %2").arg(path, file->errorString()));
    if (!file->flush())
        fail(tr("Could not extract %1: %2").arg(path, file->errorString()));
}

void ArchiveExtractor::finishFile(QFile *file, archive_entry *entry)
{
    // Times are set after the last write, on the open file, so that closing
    // changes nothing; a time the system cannot set is left as it is.
    if (archive_entry_mtime_is_set(entry)) {
        const QDateTime modified = dateTimeFromUnix(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
        QDateTime accessed = modified;
        if (archive_entry_atime_is_set(entry))
            accessed = dateTimeFromUnix(archive_entry_atime(entry), archive_entry_atime_nsec(entry));
        file->setFileTime(accessed, QFileDevice::FileAccessTime);
        file->setFileTime(modified, QFileDevice::FileModificationTime);
    }
    file->close();
    file->setPermissions(maskedPermissions(int(archive_entry_perm(entry))));
}

// Folder permissions last and deepest first: a read-only folder must not
// stop its own items from being written.
void ArchiveExtractor::applyFolderFixups()
{
    std::sort(m_folderFixups.begin(), m_folderFixups.end(),
        [](const FolderFixup &a, const FolderFixup &b) { return a.path > b.path; });
    for (const FolderFixup &fixup : qAsConst(m_folderFixups))
        QFile::setPermissions(fixup.path, maskedPermissions(fixup.mode));
}

} // namespace Lib7z
