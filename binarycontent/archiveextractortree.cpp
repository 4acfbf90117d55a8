#include "archiveextractortree.h"

#include "error.h"
#include "filecreationmask.h"
#include "filemode.h"
#include "fileutils.h"
#include "fsengineclient.h"
#include "symboliclink.h"

#include <QDir>
#include <QFileInfo>

#include <private/qabstractfileengine_p.h>

#include <cerrno>
#include <unistd.h>

namespace Lib7z {

namespace {

QFileDevice::Permissions maskedPermissions(int mode)
{
    return permissionsFromMode(mode & 0777 & ~Platform::fileCreationMask());
}

} // namespace

bool ArchiveExtractorTree::open(const QString &root)
{
    m_root = root;
    const std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(root));
    m_forwarded = dynamic_cast<FSEngineClient *>(engine.get()) != nullptr;
    if (m_forwarded)
        return true;
    return m_folder.open(root) || fail();
}

QString ArchiveExtractorTree::absolute(const QString &path) const
{
    return path.isEmpty() ? m_root : m_root + QLatin1Char('/') + path;
}

bool ArchiveExtractorTree::fail()
{
    m_failedOnLink = m_folder.lastError() == ELOOP || m_folder.lastError() == EXDEV;
    m_error = m_folder.errorString();
    return false;
}

bool ArchiveExtractorTree::fail(const QString &reason)
{
    m_failedOnLink = false;
    m_error = reason;
    return false;
}

ArchiveExtractorTree::Created ArchiveExtractorTree::createFile(const QString &path, int mode,
    std::unique_ptr<QFile> *file)
{
    const QIODevice::OpenMode openMode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    auto created = std::make_unique<QFile>();
    if (!m_forwarded) {
        const int fd = m_folder.createFile(path, mode & 0777);
        if (fd < 0) {
            fail();
            return m_folder.lastError() == EEXIST ? Created::Exists : Created::Failed;
        }
        if (!created->open(fd, openMode, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            fail(created->errorString());
            return Created::Failed;
        }
        *file = std::move(created);
        return Created::New;
    }
    created->setFileName(absolute(path));
    if (!created->open(openMode | QIODevice::NewOnly)) {
        const QFileInfo existing(created->fileName());
        fail(created->errorString());
        return existing.exists() || existing.isSymLink() ? Created::Exists : Created::Failed;
    }
    // New files get 0666 without the umask; most items ask for just that.
    const QFileDevice::Permissions permissions = maskedPermissions(mode);
    if (permissions != maskedPermissions(0666) && !created->setPermissions(permissions)) {
        fail(created->errorString());
        created->close();
        created->remove();
        return Created::Failed;
    }
    *file = std::move(created);
    return Created::New;
}

bool ArchiveExtractorTree::makeFolder(const QString &path)
{
    if (!m_forwarded)
        return m_folder.makeFolder(path) || fail();
    return QDir().mkdir(absolute(path)) || fail(QStringLiteral("the folder cannot be made"));
}

bool ArchiveExtractorTree::rename(const QString &from, const QString &to)
{
    if (!m_forwarded)
        return m_folder.rename(from, to) || fail();
    if (Vireo::renameOverwriting(absolute(from), absolute(to)))
        return true;
    // An engine without the one-step form: the old item goes first.
    const QFileInfo existing(absolute(to));
    if ((existing.exists() || existing.isSymLink()) && !(existing.isDir() && !existing.isSymLink()))
        QFile::remove(absolute(to));
    QFile file(absolute(from));
    return file.rename(absolute(to)) || fail(file.errorString());
}

bool ArchiveExtractorTree::hardLink(const QString &existing, const QString &link)
{
    if (!m_forwarded)
        return m_folder.hardLink(existing, link) || fail();
    return fail(QStringLiteral("no hard links through this file engine"));
}

bool ArchiveExtractorTree::copy(const QString &existing, const QString &to)
{
    if (kindOf(existing) == Kind::Link) {
        const QString text = Platform::symbolicLinkTarget(absolute(existing));
        return !text.isEmpty() && makeLink(to, text);
    }
    QFile source;
    if (!m_forwarded) {
        const int fd = m_folder.openFile(existing);
        if (fd < 0)
            return fail();
        if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return fail(source.errorString());
        }
    } else {
        source.setFileName(absolute(existing));
        if (!source.open(QIODevice::ReadOnly))
            return fail(source.errorString());
    }
    std::unique_ptr<QFile> target;
    if (createFile(to, int(modeFromPermissions(source.permissions())), &target) != Created::New)
        return false;
    try {
        Vireo::blockingCopy(&source, target.get(), source.size());
    } catch (const Vireo::Error &error) {
        target->close();
        remove(to);
        return fail(error.message());
    }
    target->close();
    return true;
}

bool ArchiveExtractorTree::makeLink(const QString &path, const QString &text)
{
    if (!m_forwarded)
        return m_folder.makeLink(path, QFile::encodeName(text)) || fail();
    // The one link function keeps the text as it is, through the server too.
    QString reason;
    return Platform::makeSymbolicLink(absolute(path), text, &reason) || fail(reason);
}

bool ArchiveExtractorTree::remove(const QString &path)
{
    if (!m_forwarded)
        return m_folder.removeFile(path) || fail();
    QFile file(absolute(path));
    return file.remove() || fail(file.errorString());
}

bool ArchiveExtractorTree::setTimes(const QString &path, const Platform::FileTime &accessed,
    const Platform::FileTime &modified)
{
    if (!m_forwarded)
        return m_folder.setTimes(path, accessed, modified) || fail();
    return Platform::setPathTimes(absolute(path), accessed, modified);
}

bool ArchiveExtractorTree::setMode(const QString &path, int mode)
{
    if (!m_forwarded)
        return m_folder.setMode(path, mode & 0777 & ~Platform::fileCreationMask()) || fail();
    return QFile::setPermissions(absolute(path), maskedPermissions(mode));
}

ArchiveExtractorTree::Kind ArchiveExtractorTree::kindOf(const QString &path)
{
    if (!m_forwarded)
        return m_folder.kindOf(path);
    const QFileInfo info(absolute(path));
    if (info.isSymLink())
        return Kind::Link;
    if (info.isDir())
        return Kind::Folder;
    if (info.isFile())
        return Kind::File;
    return info.exists() ? Kind::Other : Kind::Missing;
}

} // namespace Lib7z
