#include "archiveextractor.h"

#include "archivereader.h"
#include "createdfolderguard.h"
#include "error.h"
#include "extractcallback.h"
#include "filecreationmask.h"
#include "filemode.h"
#include "fileutils.h"
#include "lib7z_facade.h"
#include "sevenzipexception.h"
#include "symboliclink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace Lib7z {

namespace {

// More links in one chain than the system itself follows is a loop.
constexpr int MaximumLinkHops = 40;

const QLatin1String PartialPrefix(".extracting.");

// Permissions are applied with the process's umask taken off, as tar does.
QFileDevice::Permissions maskedPermissions(int mode)
{
    return permissionsFromMode(mode & 0777 & ~Platform::fileCreationMask());
}

QDateTime dateTimeFrom(const Platform::FileTime &time)
{
    return dateTimeFromUnix(time.seconds, time.nanoseconds);
}

// Puts a finished file or link in place of whatever has its name, in one
// step where the file engine that serves the path can.
bool putInPlace(const QString &from, const QString &to)
{
    if (Vireo::renameOverwriting(from, to))
        return true;
    // An engine without the one-step form: the old item goes first.
    const QFileInfo existing(to);
    if ((existing.exists() || existing.isSymLink()) && !(existing.isDir() && !existing.isSymLink()))
        QFile::remove(to);
    return QFile::rename(from, to);
}

QString randomName(const QString &folder)
{
    return folder + QLatin1Char('/') + PartialPrefix + Vireo::randomNameCharacters(8);
}

// Folders made for one item go again, innermost first and only when empty,
// unless the item got through.
class CreatedFolders
{
public:
    ~CreatedFolders()
    {
        if (m_released)
            return;
        for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it)
            QDir().rmdir(*it);
    }
    void add(const QStringList &folders) { m_folders += folders; }
    void release() { m_released = true; }

private:
    QStringList m_folders;
    bool m_released = false;
};

} // namespace

ArchiveExtractor::ArchiveExtractor(ExtractCallback *callback, const QString &targetDirectory)
    : m_callback(callback)
    , m_targetDirectory(QDir::cleanPath(QDir(targetDirectory).absolutePath()))
    , m_root(m_targetDirectory)
{
}

void ArchiveExtractor::extract(QIODevice *archive)
{
    const QFileInfo target(m_targetDirectory);
    if (target.isDir()) {
        m_root = target.canonicalFilePath();
        m_rootReady = true;
    }

    ArchiveReader reader(archive);
    if (!reader.open())
        throw SevenZipException(tr("Could not open archive"));
    // Progress counts the archive's bytes as they are read: one pass, and
    // no headers read ahead (a link's text sits in the packed data).
    m_total = reader.deviceSize();
    int index = 0;
    while (archive_entry *entry = reader.nextEntry())
        extractItem(reader, entry, index++);
    applyFolderFixups();
    if (m_total != 0) {
        const qint32 answer = m_callback->setCompleted(m_total, m_total);
        if (answer != ResultOk)
            throw SevenZipException(errorTextForResult(answer));
    }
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

void ArchiveExtractor::extractItem(ArchiveReader &reader, archive_entry *entry, int index)
{
    // A name that cannot be read is an error, never an item to skip.
    const QString itemPath = reader.entryPath(entry);
    if (itemPath.isNull())
        throw SevenZipException(tr("Could not retrieve path of archive item %1").arg(index));
    const QString relativePath = checkedRelativePath(itemPath);
    if (relativePath.isEmpty())
        return; // the target folder itself
    const QString path = m_targetDirectory + QLatin1Char('/') + relativePath;
    const int type = archive_entry_filetype(entry);
    if (type != AE_IFDIR && type != AE_IFLNK && type != AE_IFREG)
        throw SevenZipException(tr("Refusing archive item of an unsupported type: %1").arg(path));
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QString relativeFolder = slash < 0 ? QString() : relativePath.left(slash);

    // Everything about the item is checked before anything at its name, or
    // on the way to it, is touched.
    QString linkTarget;
    if (type == AE_IFLNK) {
        const char *utf8 = archive_entry_symlink_utf8(entry);
        if (!utf8)
            throw SevenZipException(tr("Could not retrieve the link target of archive item %1").arg(path));
        linkTarget = QString::fromUtf8(utf8);
        checkLink(relativeFolder, linkTarget, path);
    }

    CreatedFolders rollback;
    QStringList created;
    if (type == AE_IFDIR) {
        created = prepareFolder(relativePath, path);
        if (!created.isEmpty() && created.last() == path)
            created.removeLast();
        rollback.add(created);
    } else {
        created = prepareFolder(relativeFolder, path);
        rollback.add(created);
        checkReplaceable(relativePath, path);
    }
    const QString folder = m_root + QLatin1Char('/') + m_verifiedFolders.value(relativeFolder);

    for (const QString &createdFolder : qAsConst(created))
        m_callback->setCurrentFile(createdFolder);
    if (type != AE_IFDIR && !m_callback->prepareForFile(path))
        throw SevenZipException(errorTextForResult(ResultFail));
    m_callback->setCurrentFile(path);

    if (type == AE_IFDIR)
        m_folderFixups.append({ m_root + QLatin1Char('/') + m_verifiedFolders.value(relativePath),
            int(archive_entry_perm(entry)), timesOf(entry) });
    else if (type == AE_IFLNK)
        writeLink(folder, path, linkTarget, timesOf(entry));
    else
        writeFile(reader, entry, folder, path);
    rollback.release();
}

// The folder (relative to the target) is resolved through what is on disk,
// verified to stay inside the target, and made where missing. Returns the
// folders it made, outermost first, including the target itself.
QStringList ArchiveExtractor::prepareFolder(const QString &relativeFolder, const QString &itemPath)
{
    QStringList created;
    if (!m_rootReady) {
        CreatedFolderGuard guard(m_targetDirectory);
        created = guard.tryCreate();
        guard.release();
        m_root = QFileInfo(m_targetDirectory).canonicalFilePath();
        if (m_root.isEmpty())
            throw SevenZipException(tr("Could not create folder: %1").arg(m_targetDirectory));
        m_rootReady = true;
        m_verifiedFolders.insert(QString(), QString());
    }
    if (m_verifiedFolders.contains(relativeFolder))
        return created;

    // Start from the deepest folder on the way that is known already.
    QString known = relativeFolder;
    while (!known.isEmpty() && !m_verifiedFolders.contains(known)) {
        const int slash = known.lastIndexOf(QLatin1Char('/'));
        known = slash < 0 ? QString() : known.left(slash);
    }
    const QString knownReal = m_verifiedFolders.value(known);
    const QStringList from = knownReal.isEmpty() ? QStringList() : knownReal.split(QLatin1Char('/'));
    const QString rest = known.isEmpty() ? relativeFolder : relativeFolder.mid(known.size() + 1);

    QStringList real;
    int firstMissing = 0;
    if (resolve(from, rest, &real, &firstMissing) == Resolution::Outside) {
        throw SevenZipException(
            tr("Refusing archive item that leads through a link out of the target folder: %1").arg(itemPath));
    }
    QDir dir;
    for (int i = firstMissing; i < real.size(); ++i) {
        const QString realFolder = m_root + QLatin1Char('/') + real.mid(0, i + 1).join(QLatin1Char('/'));
        if (!dir.mkdir(realFolder)) {
            const QFileInfo parent(QFileInfo(realFolder).path());
            if (parent.exists() && !parent.isDir())
                throw SevenZipException(tr("Path exists but is not a folder: %1").arg(parent.filePath()));
            const QFileInfo blocker(realFolder);
            if (blocker.exists() && !blocker.isDir())
                throw SevenZipException(tr("Path exists but is not a folder: %1").arg(realFolder));
            throw SevenZipException(tr("Could not create folder: %1").arg(realFolder));
        }
        created.append(m_targetDirectory + QLatin1Char('/') + real.mid(0, i + 1).join(QLatin1Char('/')));
    }
    if (firstMissing == real.size() && !real.isEmpty()) {
        const QString existing = m_root + QLatin1Char('/') + real.join(QLatin1Char('/'));
        if (!QFileInfo(existing).isDir())
            throw SevenZipException(tr("Path exists but is not a folder: %1").arg(existing));
    }
    m_verifiedFolders.insert(relativeFolder, real.join(QLatin1Char('/')));
    return created;
}

// Follows text from the real folder `from` (components below the target)
// the way the system would, through the links on disk, and tells whether it
// ends inside the target. A name still missing may become a link later, so
// ".." after one is taken as leading out. `resolved` gets the real
// components; `firstMissing` the index of the first that does not exist.
ArchiveExtractor::Resolution ArchiveExtractor::resolve(const QStringList &from, const QString &text,
    QStringList *resolved, int *firstMissing)
{
    QStringList current = from;
    QStringList pending = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int missingAt = -1;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (missingAt >= 0 || current.isEmpty())
                return Resolution::Outside;
            current.removeLast();
            continue;
        }
        if (missingAt >= 0) {
            current.append(part);
            continue;
        }
        current.append(part);
        const QString relative = current.join(QLatin1Char('/'));
        const QString absolute = m_root + QLatin1Char('/') + relative;
        const QFileInfo info(absolute);
        if (info.isSymLink()) {
            if (++hops > MaximumLinkHops)
                return Resolution::Outside;
            m_traversedLinks.insert(relative);
            current.removeLast();
            QString linkText = Platform::symbolicLinkTarget(absolute);
            if (linkText.isEmpty())
                return Resolution::Outside;
            if (linkText.startsWith(QLatin1Char('/'))) {
                if (linkText != m_root && !linkText.startsWith(m_root + QLatin1Char('/')))
                    return Resolution::Outside;
                linkText = linkText.mid(m_root.size());
                current.clear();
            }
            pending = linkText.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            continue;
        }
        if (!info.exists())
            missingAt = current.size() - 1;
    }
    if (resolved)
        *resolved = current;
    if (firstMissing)
        *firstMissing = missingAt < 0 ? current.size() : missingAt;
    return Resolution::Inside;
}

void ArchiveExtractor::checkLink(const QString &relativeFolder, const QString &target, const QString &path)
{
    auto refuse = [&] {
        throw SevenZipException(
            tr("Refusing archive link that points out of the target folder: %1 -> %2").arg(path, target));
    };
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        refuse();
    // From where the link will really sit: the folder as resolved on disk.
    QStringList folder;
    if (m_verifiedFolders.contains(relativeFolder)) {
        const QString real = m_verifiedFolders.value(relativeFolder);
        folder = real.isEmpty() ? QStringList() : real.split(QLatin1Char('/'));
    } else if (resolve(QStringList(), relativeFolder, &folder, nullptr) == Resolution::Outside) {
        throw SevenZipException(
            tr("Refusing archive item that leads through a link out of the target folder: %1").arg(path));
    }
    if (resolve(folder, target, nullptr, nullptr) == Resolution::Outside)
        refuse();
}

// A file or link never takes the place of a link that an earlier item was
// checked through. (A folder in the way makes the final rename fail.)
void ArchiveExtractor::checkReplaceable(const QString &relativePath, const QString &path) const
{
    if (m_traversedLinks.isEmpty())
        return;
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = m_verifiedFolders.value(slash < 0 ? QString() : relativePath.left(slash));
    const QString name = relativePath.mid(slash + 1);
    if (m_traversedLinks.contains(folder.isEmpty() ? name : folder + QLatin1Char('/') + name)) {
        throw SevenZipException(
            tr("Refusing archive item that replaces a link other items lead through: %1").arg(path));
    }
}

// A free name is taken at once, exclusively: nothing was there to lose, and
// a link put there meanwhile makes the creation fail, never is followed.
// Otherwise the file is written beside the item under a fresh name and put
// in place once complete: a failure leaves what was there.
void ArchiveExtractor::writeFile(ArchiveReader &reader, archive_entry *entry, const QString &folder,
    const QString &path)
{
    const QFileDevice::Permissions permissions = maskedPermissions(int(archive_entry_perm(entry)));
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    auto file = std::make_unique<QFile>(path);
    const bool inPlace = file->open(mode | QIODevice::NewOnly);
    if (inPlace) {
        // New files get 0666 without the umask; most items ask for just that.
        if (permissions != maskedPermissions(0666) && !file->setPermissions(permissions)) {
            const QString reason = file->errorString();
            file->close();
            file->remove();
            throw SevenZipException(tr("Could not open file: %1 (%2)").arg(path, reason));
        }
    } else {
        try {
            file = Vireo::createExclusiveFile(folder, PartialPrefix, mode, permissions);
        } catch (const Vireo::Error &error) {
            throw SevenZipException(tr("Could not open file: %1 (%2)").arg(path, error.message()));
        }
    }
    auto fail = [&](const QString &message) {
        file->close();
        file->remove();
        throw SevenZipException(message);
    };
    qint64 written = 0;
    qint64 end = 0;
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
            Vireo::blockingWrite(file.get(), static_cast<const char *>(data), qint64(size));
        } catch (const Vireo::Error &error) {
            fail(error.message());
        }
        written += qint64(size);
        if (size > 0)
            end = written;
        if (m_total != 0) {
            const qint32 answer = m_callback->setCompleted(qMin(reader.bytesRead(), m_total), m_total);
            if (answer != ResultOk)
                fail(errorTextForResult(answer));
        }
    }
    // A sparse file may end in a hole that no block wrote.
    if (written > end && !file->resize(written))
        fail(tr("Could not extract %1: %2").arg(path, file->errorString()));

    // Times last, on the open file, so that closing changes nothing; a time
    // the system cannot set is left as it is.
    const ItemTimes times = timesOf(entry);
    if (times.isSet && !Platform::setFileTimes(file->handle(), times.accessed, times.modified)) {
        file->setFileTime(dateTimeFrom(times.accessed), QFileDevice::FileAccessTime);
        file->setFileTime(dateTimeFrom(times.modified), QFileDevice::FileModificationTime);
    }
    file->close();
    if (file->error() != QFileDevice::NoError)
        fail(tr("Could not extract %1: %2").arg(path, file->errorString()));
    if (!inPlace && !putInPlace(file->fileName(), path)) {
        const QFileInfo existing(path);
        fail(tr("Could not open file: %1 (%2)").arg(path, existing.isDir() && !existing.isSymLink()
            ? tr("a folder of that name is in the way") : tr("the existing file cannot be replaced")));
    }
}

void ArchiveExtractor::writeLink(const QString &folder, const QString &path, const QString &target,
    const ItemTimes &times)
{
    // Made by the one link function, which keeps the text as it is, here or
    // through the elevated server.
    QString partial;
    QString reason;
    for (int attempt = 0; attempt < 16 && partial.isEmpty(); ++attempt) {
        const QString name = randomName(folder);
        if (Platform::makeSymbolicLink(name, target, &reason))
            partial = name;
        else if (!QFileInfo(name).isSymLink() && !QFileInfo::exists(name))
            break;
    }
    if (partial.isEmpty())
        throw SevenZipException(tr("Could not create link: %1 (%2)").arg(path, reason));
    if (times.isSet)
        Platform::setPathTimes(partial, times.accessed, times.modified);
    if (!putInPlace(partial, path)) {
        QFile::remove(partial);
        throw SevenZipException(tr("Could not create link: %1").arg(path));
    }
}

ArchiveExtractor::ItemTimes ArchiveExtractor::timesOf(archive_entry *entry)
{
    ItemTimes times;
    if (!archive_entry_mtime_is_set(entry))
        return times;
    times.isSet = true;
    times.modified = { archive_entry_mtime(entry), archive_entry_mtime_nsec(entry) };
    times.accessed = times.modified;
    if (archive_entry_atime_is_set(entry))
        times.accessed = { archive_entry_atime(entry), archive_entry_atime_nsec(entry) };
    return times;
}

// Folders last and deepest first, after their content: a read-only folder
// must not stop its own items from being written, and writing an item
// changes its folder's time.
void ArchiveExtractor::applyFolderFixups()
{
    std::sort(m_folderFixups.begin(), m_folderFixups.end(),
        [](const FolderFixup &a, const FolderFixup &b) { return a.path > b.path; });
    for (const FolderFixup &fixup : qAsConst(m_folderFixups)) {
        QFile::setPermissions(fixup.path, maskedPermissions(fixup.mode));
        if (fixup.times.isSet)
            Platform::setPathTimes(fixup.path, fixup.times.accessed, fixup.times.modified);
    }
}

} // namespace Lib7z
