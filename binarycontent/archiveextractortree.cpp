/*
 * Carries out file operations below one root folder by one of two routes, chosen in open():
 * directly through m_folder, or forwarded to a server through an FSEngineClient. The other calls
 * need open() to have succeeded, and take paths relative to that root. Failures are noted as errno
 * values in m_error, which errorString() turns into text. A new file is handed out as an
 * ExtractedFile, so the writer need not know the route: it writes, may set times, and ends with
 * finish(), which tells whether closing worked.
 */
#include "archiveextractortree.h"

#include "error.h"
#include "filecreationmask.h"
#include "filemode.h"
#include "fileutils.h"
#include "fsengineclient.h"
#include "symboliclink.h"

#include <QPair>

#include <functional>

#include <private/qabstractfileengine_p.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Lib7z {

namespace {

// A file made here: plain system calls on its descriptor.
class DescriptorFile : public ExtractedFile
{
public:
    // Takes over the descriptor: finish() closes it, or else the destructor.
    explicit DescriptorFile(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    ~DescriptorFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool seek(qint64 position) override
    {
        // The descriptor moves first, so QIODevice's own position changes only once the system has
        // accepted the new one.
        if (::lseek(m_fd, off_t(position), SEEK_SET) < 0)
            return failed();
        return QIODevice::seek(position);
    }
    // Truncating does not move the write position; writing goes on where it was. failed() is
    // always false, so it only adds the error text.
    bool resize(qint64 size) override { return ::ftruncate(m_fd, off_t(size)) == 0 || failed(); }
    bool setTimes(const Platform::FileTime &accessed, const Platform::FileTime &modified) override
    {
        return Platform::setFileTimes(m_fd, accessed, modified);
    }
    bool finish() override
    {
        // m_fd is cleared before closing so that the destructor cannot close the same number
        // again, which may by then belong to another file. QIODevice::close() comes before
        // ::close() because it clears the error text that failed() may set, and a late write error
        // may only show up in that last close.
        const int fd = m_fd;
        m_fd = -1;
        QIODevice::close();
        return ::close(fd) == 0 || failed();
    }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        ssize_t written;
        // A signal may interrupt the call before anything is written, and then it is simply
        // repeated. A short write is not: the smaller count goes back to the caller, who has to
        // write the rest.
        do {
            written = ::write(m_fd, data, size_t(size));
        } while (written < 0 && errno == EINTR);
        if (written < 0)
            failed();
        return written;
    }

private:
    // Reads errno, so it has to follow the failing call directly.
    bool failed()
    {
        setErrorString(Vireo::errnoToQString(errno));
        return false;
    }

    int m_fd;
};

// A file the elevated server made: written through its file engine; its
// times are set once it is closed, to the nanosecond, below the root.
class EngineFile : public ExtractedFile
{
public:
    using SetTimes = std::function<bool(const Platform::FileTime &, const Platform::FileTime &)>;

    // Takes over an engine that is already open for writing.
    EngineFile(std::unique_ptr<FSEngineClient> engine, SetTimes setTimes)
        : m_engine(std::move(engine))
        , m_setTimes(std::move(setTimes))
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~EngineFile() override
    {
        if (m_engine)
            m_engine->close();
    }

    bool seek(qint64 position) override { return (m_engine->seek(position) || failed()) && QIODevice::seek(position); }
    bool resize(qint64 size) override { return m_engine->setSize(size) || failed(); }
    bool setTimes(const Platform::FileTime &accessed, const Platform::FileTime &modified) override
    {
        // Only remembered here, so true does not mean that the times are on disk; finish() applies
        // them after the last write, which would otherwise change the modification time again.
        m_times = { accessed, modified };
        m_timesSet = true;
        return true;
    }
    bool finish() override
    {
        QIODevice::close();
        // failed() asks the engine for its text, so the engine is released only afterwards.
        const bool closed = m_engine->close() || failed();
        m_engine.reset();
        // A file whose times could not be set still counts as finished; only the result of closing
        // is returned.
        if (closed && m_timesSet)
            m_setTimes(m_times.first, m_times.second);
        return closed;
    }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 written = m_engine->write(data, size);
        if (written < 0)
            failed();
        return written;
    }

private:
    bool failed()
    {
        setErrorString(m_engine->errorString());
        return false;
    }

    std::unique_ptr<FSEngineClient> m_engine;
    SetTimes m_setTimes;
    // Accessed first, modified second; meaningful only while m_timesSet is true.
    QPair<Platform::FileTime, Platform::FileTime> m_times;
    bool m_timesSet = false;
};

} // namespace

ArchiveExtractorTree::ArchiveExtractorTree() = default;
ArchiveExtractorTree::~ArchiveExtractorTree() = default;

bool ArchiveExtractorTree::open(const QString &root)
{
    m_root = root;
    // The engine Qt would use for the root tells where it is served.
    std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(root));
    if (auto *forwarded = dynamic_cast<FSEngineClient *>(engine.get())) {
        // Ownership passes from the generic pointer to m_forwarded, whose presence selects the
        // forwarded route in every later call.
        engine.release();
        m_forwarded.reset(forwarded);
        // The server opens the root for each call; one that has no path to
        // look at (EINVAL) tells that the root itself opened.
        qint32 kind = 0;
        // Success can leave EINVAL in m_error, so the error is worth reading only after a call has
        // returned false.
        return forwardedCall("kind", QString(), QByteArray(), 0, {}, {}, &kind) || m_error == EINVAL;
    }
    return m_folder.open(root) || fail(m_folder.lastError());
}

QString ArchiveExtractorTree::absolute(const QString &path) const
{
    // With the root "/opt/app", "bin/a" gives "/opt/app/bin/a" and an empty path gives "/opt/app"
    // without a trailing slash.
    return path.isEmpty() ? m_root : m_root + QLatin1Char('/') + path;
}

QString ArchiveExtractorTree::errorString() const
{
    return Vireo::errnoToQString(m_error);
}

// Always false, so that callers can write "call || fail(error)".
bool ArchiveExtractorTree::fail(int error)
{
    m_error = error;
    return false;
}

bool ArchiveExtractorTree::forwardedCall(const char *call, const QString &path, const QByteArray &second, int mode,
    const Platform::FileTime &accessed, const Platform::FileTime &modified, qint32 *result)
{
    // Starts at zero, and is handed to the caller even when the call fails.
    qint32 answer = 0;
    int error = 0;
    const bool done = m_forwarded->pathBeneath(m_root, QLatin1String(call), path, second, mode, accessed, modified,
        &answer, &error);
    if (result)
        *result = answer;
    m_error = done ? 0 : error;
    return done;
}

// Exists is kept apart from Failed so that the caller can tell a taken name from a real error.
// *file is filled only for New.
ArchiveExtractorTree::Created ArchiveExtractorTree::createFile(const QString &path, int mode,
    std::unique_ptr<ExtractedFile> *file)
{
    int error = 0;
    if (m_forwarded) {
        auto engine = std::make_unique<FSEngineClient>(absolute(path));
        // Only the permission bits are passed on: 04755 becomes 0755.
        if (engine->openBeneath(m_root, path, mode & 0777, &error)) {
            *file = std::make_unique<EngineFile>(std::move(engine),
                [this, path](const Platform::FileTime &accessed, const Platform::FileTime &modified) {
                    // The file calls back into this tree from finish(), so the tree has to outlive
                    // it.
                    return setTimes(path, accessed, modified);
                });
            return Created::New;
        }
    } else {
        const int fd = m_folder.createFile(path, mode & 0777);
        if (fd >= 0) {
            *file = std::make_unique<DescriptorFile>(fd);
            return Created::New;
        }
        error = m_folder.lastError();
    }
    fail(error);
    return error == EEXIST ? Created::Exists : Created::Failed;
}

bool ArchiveExtractorTree::makeFolder(const QString &path)
{
    if (m_forwarded)
        return forwardedCall("makeFolder", path);
    return m_folder.makeFolder(path) || fail(m_folder.lastError());
}

bool ArchiveExtractorTree::rename(const QString &from, const QString &to)
{
    if (m_forwarded)
        return forwardedCall("rename", from, QFile::encodeName(to));
    return m_folder.rename(from, to) || fail(m_folder.lastError());
}

bool ArchiveExtractorTree::hardLink(const QString &existing, const QString &link)
{
    if (m_forwarded) {
        int error = 0;
        return m_forwarded->hardLinkBeneath(m_root, existing, link, &error) || fail(error);
    }
    return m_folder.hardLink(existing, link) || fail(m_folder.lastError());
}

// Never overwrites: a taken name at the destination makes createFile() return Exists, and the copy
// fails. A link is copied as a link with the same text, not as the file it leads to.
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
            return fail(m_folder.lastError());
        // Once opened, source closes the descriptor itself; if opening fails, it is still ours to
        // close.
        if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return fail(EIO);
        }
    } else {
        // Read only: what it holds goes to the copy alone, which is made
        // below the root like every other file.
        source.setFileName(absolute(existing));
        if (!source.open(QIODevice::ReadOnly))
            return fail(EACCES);
    }
    std::unique_ptr<ExtractedFile> target;
    if (createFile(to, modeFromPermissions(source.permissions()), &target) != Created::New)
        return false;
    Platform::FileTime accessed;
    Platform::FileTime modified;
    struct stat status;
    bool timesKnown = false;
    // Times are read before the data, since reading may change the access time. The open
    // descriptor is preferred because it is sure to be the file being copied; otherwise the path
    // is asked.
    if (!m_forwarded && ::fstat(source.handle(), &status) == 0) {
        accessed = { status.st_atim.tv_sec, status.st_atim.tv_nsec };
        modified = { status.st_mtim.tv_sec, status.st_mtim.tv_nsec };
        timesKnown = true;
    } else {
        timesKnown = Platform::readPathTimes(absolute(existing), &accessed, &modified);
    }
    try {
        Vireo::blockingCopy(&source, target.get(), source.size());
    } catch (const Vireo::Error &) {
        // The incomplete copy is closed and then removed. EIO is noted last because remove() may
        // change m_error.
        target->finish();
        remove(to);
        return fail(EIO);
    }
    // Set after the data, as each write would renew the modification time.
    if (timesKnown)
        target->setTimes(accessed, modified);
    return target->finish() || (remove(to), fail(EIO));
}

bool ArchiveExtractorTree::makeLink(const QString &path, const QString &text)
{
    if (m_forwarded)
        return forwardedCall("makeLink", path, QFile::encodeName(text));
    return m_folder.makeLink(path, QFile::encodeName(text)) || fail(m_folder.lastError());
}

bool ArchiveExtractorTree::remove(const QString &path)
{
    if (m_forwarded)
        return forwardedCall("removeFile", path);
    return m_folder.removeFile(path) || fail(m_folder.lastError());
}

bool ArchiveExtractorTree::setTimes(const QString &path, const Platform::FileTime &accessed,
    const Platform::FileTime &modified)
{
    if (m_forwarded)
        return forwardedCall("setTimes", path, QByteArray(), 0, accessed, modified);
    return m_folder.setTimes(path, accessed, modified) || fail(m_folder.lastError());
}

// Setting a mode on an existing file does not apply the umask by itself, so it is taken off here:
// 0777 with a umask of 022 gives 0755.
bool ArchiveExtractorTree::setMode(const QString &path, int mode)
{
    // As for new files: the umask applies.
    const int masked = mode & 0777 & ~Platform::fileCreationMask();
    if (m_forwarded)
        return forwardedCall("setMode", path, QByteArray(), masked);
    return m_folder.setMode(path, masked) || fail(m_folder.lastError());
}

ArchiveExtractorTree::Kind ArchiveExtractorTree::kindOf(const QString &path)
{
    if (m_forwarded) {
        // The number is cast to Kind unchecked, so both sides must agree on the values; without an
        // answer it stays 0.
        qint32 kind = 0;
        forwardedCall("kind", path, QByteArray(), 0, {}, {}, &kind);
        return Kind(kind);
    }
    return m_folder.kindOf(path);
}

} // namespace Lib7z
