#include "archiveextractor.h"

#include "archivereader.h"
#include "archiveextractortree.h"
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
#include <cerrno>
#include <csignal>
#include <memory>

namespace Lib7z {

namespace {

// More links in one chain than the system itself follows is a loop.
constexpr int MaximumLinkHops = 40;

const QLatin1String PartialPrefix(".extracting.");

QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// A test hook: "<n>:<step>" ends the process at the n-th replaced file, once
// its new data is partly written ("data"), once the old file is kept
// ("backup") or once the new file has its name ("replaced").
struct KillPoint {
    int file = 0;
    QByteArray step;
};

const KillPoint &killPoint()
{
    static const KillPoint point = [] {
        KillPoint parsed;
        const QByteArray value = qgetenv("ORLO_TEST_KILL_EXTRACTION");
        const int colon = value.indexOf(':');
        if (colon > 0) {
            parsed.file = value.left(colon).toInt();
            parsed.step = value.mid(colon + 1);
        }
        return parsed;
    }();
    return point;
}

void killHere(int replacedFile, const char *step)
{
    const KillPoint &point = killPoint();
    if (point.file != 0 && point.file == replacedFile && point.step == step)
        ::raise(SIGKILL);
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

ArchiveExtractor::~ArchiveExtractor() = default;

void ArchiveExtractor::extract(QIODevice *archive)
{
    const QFileInfo target(m_targetDirectory);
    if (target.isDir())
        openRoot();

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

void ArchiveExtractor::openRoot()
{
    m_root = QFileInfo(m_targetDirectory).canonicalFilePath();
    if (m_root.isEmpty())
        throw SevenZipException(tr("Could not create folder: %1").arg(m_targetDirectory));
    m_tree.reset(new ArchiveExtractorTree);
    if (!m_tree->open(m_root))
        throw SevenZipException(tr("Could not open folder: %1 (%2)").arg(m_targetDirectory, m_tree->errorString()));
    m_rootReady = true;
    m_verifiedFolders.insert(QString(), QString());
    // One plain name at the top of the target, or none.
    const QString backupFolder = m_callback->backupFolderName();
    if (!backupFolder.contains(QLatin1Char('/')) && backupFolder != QLatin1String(".")
        && backupFolder != QLatin1String(".."))
        m_backupFolder = backupFolder;
}

// Only a name that is absolute here is absolute: "c:data.txt" is a plain name.
QString ArchiveExtractor::checkedRelativePath(const QString &itemPath) const
{
    if (itemPath.startsWith(QLatin1Char('/')))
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
    const QString name = relativePath.mid(slash + 1);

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
    const QString realPath = type == AE_IFDIR ? m_verifiedFolders.value(relativePath)
                                              : joined(m_verifiedFolders.value(relativeFolder), name);
    if (isInBackupFolder(realPath))
        throw SevenZipException(tr("Refusing archive item inside the folder of backups: %1").arg(path));

    for (const QString &createdFolder : qAsConst(created))
        m_callback->setCurrentFile(createdFolder);
    if (type != AE_IFDIR && !m_callback->prepareForFile(path))
        throw SevenZipException(errorTextForResult(ResultFail));
    m_callback->setCurrentFile(path);

    if (type == AE_IFDIR)
        m_folderFixups.append({ realPath, int(archive_entry_perm(entry)), timesOf(entry) });
    else if (type == AE_IFLNK)
        writeLink(realPath, path, linkTarget, timesOf(entry));
    else
        writeFile(reader, entry, realPath, path);
    rollback.release();
}

bool ArchiveExtractor::isInBackupFolder(const QString &realPath) const
{
    return !m_backupFolder.isEmpty()
        && (realPath == m_backupFolder || realPath.startsWith(m_backupFolder + QLatin1Char('/')));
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
        openRoot();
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
    for (int i = firstMissing; i < real.size(); ++i) {
        const QString realFolder = real.mid(0, i + 1).join(QLatin1Char('/'));
        if (!m_tree->makeFolder(realFolder)) {
            const QString reason = m_tree->errorString();
            const int slash = realFolder.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash < 0 ? QString() : realFolder.left(slash);
            if (!parent.isEmpty() && m_tree->kindOf(parent) != ArchiveExtractorTree::Kind::Folder)
                throw SevenZipException(tr("Path exists but is not a folder: %1").arg(m_root + QLatin1Char('/') + parent));
            const ArchiveExtractorTree::Kind kind = m_tree->kindOf(realFolder);
            if (kind != ArchiveExtractorTree::Kind::Missing && kind != ArchiveExtractorTree::Kind::Folder)
                throw SevenZipException(tr("Path exists but is not a folder: %1").arg(m_root + QLatin1Char('/') + realFolder));
            throw SevenZipException(tr("Could not create folder: %1 (%2)").arg(m_root + QLatin1Char('/') + realFolder, reason));
        }
        created.append(m_targetDirectory + QLatin1Char('/') + realFolder);
    }
    if (firstMissing == real.size() && !real.isEmpty()) {
        const QString existing = real.join(QLatin1Char('/'));
        if (m_tree->kindOf(existing) != ArchiveExtractorTree::Kind::Folder)
            throw SevenZipException(tr("Path exists but is not a folder: %1").arg(m_root + QLatin1Char('/') + existing));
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
            // Only a link that more of the path goes through can change
            // where an earlier item leads; one that merely ends it may be
            // replaced by an item that passes its own checks.
            if (!pending.isEmpty())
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
    if (m_traversedLinks.contains(joined(folder, name))) {
        throw SevenZipException(
            tr("Refusing archive item that replaces a link other items lead through: %1").arg(path));
    }
}

QString ArchiveExtractor::failureText(const QString &path) const
{
    if (m_tree->failedOnLink())
        return tr("Refusing to write %1: a folder on its way has become a link").arg(path);
    return tr("Could not open file: %1 (%2)").arg(path, m_tree->errorString());
}

// A file is made under a fresh name, exclusively: a link put there meanwhile
// makes the creation fail, never is followed. A free name is taken at once
// (nothing was there to lose); otherwise the file is written beside it and
// put in place once complete, so that the name always holds the old file or
// the new one, whole.
void ArchiveExtractor::writeFile(ArchiveReader &reader, archive_entry *entry, const QString &realPath,
    const QString &path)
{
    const int mode = int(archive_entry_perm(entry));
    std::unique_ptr<ExtractedFile> file;
    QString partial;
    switch (m_tree->createFile(realPath, mode, &file)) {
    case ArchiveExtractorTree::Created::New:
        break;
    case ArchiveExtractorTree::Created::Failed:
        throw SevenZipException(failureText(path));
    case ArchiveExtractorTree::Created::Exists:
        if (m_tree->kindOf(realPath) == ArchiveExtractorTree::Kind::Folder)
            throw SevenZipException(tr("Could not open file: %1 (%2)").arg(path, tr("a folder of that name is in the way")));
        partial = createPartial(realPath, mode, &file);
        ++m_replacedFiles;
        break;
    }
    auto fail = [&](const QString &message) {
        file->finish();
        m_tree->remove(partial.isEmpty() ? realPath : partial);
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
            fail(tr("Could not extract %1: %2").arg(path, error.message()));
        }
        written += qint64(size);
        if (size > 0)
            end = written;
        if (!partial.isEmpty())
            killHere(m_replacedFiles, "data");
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
    if (times.isSet)
        file->setTimes(times.accessed, times.modified);
    if (!file->finish()) {
        m_tree->remove(partial.isEmpty() ? realPath : partial);
        throw SevenZipException(tr("Could not extract %1: %2").arg(path, file->errorString()));
    }
    if (!partial.isEmpty())
        replace(partial, realPath, path);
}

// A fresh name for a file that is to replace realPath: in the folder of
// backups where there is one (a killed run leaves nothing elsewhere), else
// beside the file.
QString ArchiveExtractor::createPartial(const QString &realPath, int mode, std::unique_ptr<ExtractedFile> *file)
{
    const int slash = realPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = !m_backupFolder.isEmpty() && prepareBackupFolder(QString())
        ? m_backupFolder : (slash < 0 ? QString() : realPath.left(slash));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = joined(folder, PartialPrefix + Vireo::randomNameCharacters(8));
        switch (m_tree->createFile(name, mode, file)) {
        case ArchiveExtractorTree::Created::New:
            return name;
        case ArchiveExtractorTree::Created::Exists:
            continue;
        case ArchiveExtractorTree::Created::Failed:
            break;
        }
        break;
    }
    throw SevenZipException(failureText(m_targetDirectory + QLatin1Char('/') + realPath));
}

// Makes the folders of backups on the way to realFolder (relative to the
// folder of backups); false when they cannot be made.
bool ArchiveExtractor::prepareBackupFolder(const QString &realFolder)
{
    QString made = m_backupFolder;
    const QStringList parts = realFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            made += QLatin1Char('/') + parts.at(i);
        if (m_preparedBackupFolders.contains(made))
            continue;
        if (!m_tree->makeFolder(made) && m_tree->kindOf(made) != ArchiveExtractorTree::Kind::Folder)
            return false;
        m_preparedBackupFolders.insert(made);
    }
    return true;
}

// One owner for replacing a file: the new data is complete in partial; the
// old file is kept (a hard link, or a copy where those are refused), then
// the new one takes its name in one step.
void ArchiveExtractor::replace(const QString &partial, const QString &realPath, const QString &path)
{
    QString backup;
    if (!m_backupFolder.isEmpty()) {
        const int slash = realPath.lastIndexOf(QLatin1Char('/'));
        backup = m_backupFolder + QLatin1Char('/') + realPath;
        if (!prepareBackupFolder(slash < 0 ? QString() : realPath.left(slash))
            || (!m_tree->hardLink(realPath, backup) && !m_tree->copy(realPath, backup))) {
            const QString reason = m_tree->errorString();
            m_tree->remove(partial);
            throw SevenZipException(tr("Could not keep a copy of %1: %2").arg(path, reason));
        }
        killHere(m_replacedFiles, "backup");
    }
    QString moving = partial;
    bool renamed = m_tree->rename(moving, realPath);
    if (!renamed && m_tree->lastError() == EXDEV) {
        // The file's folder lies on another file system than the folder of
        // backups: the new file goes beside its name first.
        const int slash = realPath.lastIndexOf(QLatin1Char('/'));
        const QString beside = joined(slash < 0 ? QString() : realPath.left(slash),
            PartialPrefix + Vireo::randomNameCharacters(8));
        if (m_tree->copy(partial, beside)) {
            m_tree->remove(partial);
            moving = beside;
            renamed = m_tree->rename(moving, realPath);
        }
    }
    if (!renamed) {
        const QString reason = m_tree->kindOf(realPath) == ArchiveExtractorTree::Kind::Folder
            ? tr("a folder of that name is in the way") : m_tree->errorString();
        m_tree->remove(moving);
        if (!backup.isEmpty())
            m_tree->remove(backup);
        throw SevenZipException(tr("Could not open file: %1 (%2)").arg(path, reason));
    }
    if (!backup.isEmpty()) {
        m_callback->fileReplaced(path, m_root + QLatin1Char('/') + backup);
        killHere(m_replacedFiles, "replaced");
    }
}

void ArchiveExtractor::writeLink(const QString &realPath, const QString &path, const QString &target,
    const ItemTimes &times)
{
    const int slash = realPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : realPath.left(slash);
    QString partial;
    for (int attempt = 0; attempt < 16 && partial.isEmpty(); ++attempt) {
        const QString name = joined(folder, PartialPrefix + Vireo::randomNameCharacters(8));
        if (m_tree->makeLink(name, target))
            partial = name;
        else if (m_tree->failedOnLink() || m_tree->kindOf(name) == ArchiveExtractorTree::Kind::Missing)
            break;
    }
    if (partial.isEmpty() && m_tree->failedOnLink())
        throw SevenZipException(failureText(path));
    if (partial.isEmpty())
        throw SevenZipException(tr("Could not create link: %1 (%2)").arg(path, m_tree->errorString()));
    if (times.isSet)
        m_tree->setTimes(partial, times.accessed, times.modified);
    const ArchiveExtractorTree::Kind existing = m_tree->kindOf(realPath);
    if (existing == ArchiveExtractorTree::Kind::Missing) {
        if (!m_tree->rename(partial, realPath)) {
            m_tree->remove(partial);
            throw SevenZipException(tr("Could not create link: %1 (%2)").arg(path, m_tree->errorString()));
        }
        return;
    }
    ++m_replacedFiles;
    replace(partial, realPath, path);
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
        m_tree->setMode(fixup.path, fixup.mode);
        if (fixup.times.isSet)
            m_tree->setTimes(fixup.path, fixup.times.accessed, fixup.times.modified);
    }
}

} // namespace Lib7z
