/*
 * Runs file system calls on paths below one open root descriptor. Calls that make, rename or
 * remove an entry resolve its parent folder through openBeneath() and then act on the last name
 * relative to that descriptor, so a folder swapped in between cannot redirect them. openBeneath()
 * leaves the lookup to openat2 and walks down folder by folder where the kernel lacks it. Failures
 * go through fail(), which copies errno to m_error.
 */
#include "confinedfolder.h"

#include <QFile>

#include <atomic>
#include <functional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// Known once a call said the kernel lacks openat2.
std::atomic<bool> noOpenat2 { false };

// Closes its descriptor on every way out of a function; the destructor keeps errno, because
// callers may read it after a failed call has returned.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
    }
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    Q_DISABLE_COPY(Descriptor)
    int m_fd;
};

} // namespace

ConfinedFolder::~ConfinedFolder()
{
    if (m_root >= 0)
        ::close(m_root);
}

bool ConfinedFolder::open(const QString &root)
{
    if (m_root >= 0)
        ::close(m_root);
    // If this fails after an earlier success, the old root is already closed and isOpen() turns
    // false.
    m_root = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_root >= 0 || fail();
}

QString ConfinedFolder::errorString() const
{
    return QString::fromLocal8Bit(std::strerror(m_error));
}

// The only writer of m_error: a later success does not clear it. Returns false so that a call can
// end in "|| fail()".
bool ConfinedFolder::fail()
{
    m_error = errno;
    return false;
}

int ConfinedFolder::openBeneath(const QString &path, int flags, int mode)
{
    flags |= O_CLOEXEC;
    const QByteArray encoded = path.isEmpty() ? QByteArray(".") : QFile::encodeName(path);
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = quint64(flags);
        // openat2 refuses a mode without O_CREAT with EINVAL.
        how.mode = (flags & O_CREAT) ? quint64(mode) : 0;
        // Absolute paths, ".." that leads above the root, and links, the last component included,
        // all fail in the kernel.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        int fd;
        do {
            fd = int(::syscall(SYS_openat2, m_root, encoded.constData(), &how, sizeof how));
        } while (fd < 0 && errno == EINTR);
        // Only ENOSYS leads to the walk below; a refusal such as ELOOP is final.
        if (fd >= 0 || errno != ENOSYS) {
            if (fd < 0)
                fail();
            return fd;
        }
        noOpenat2.store(true, std::memory_order_relaxed);
    }

    // Without openat2: down from the root one folder at a time, none of
    // them a link.
    const QList<QByteArray> parts = encoded.split('/');
    // A duplicate, since Descriptor closes what it holds and m_root has to stay open.
    Descriptor folder(::fcntl(m_root, F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0)
        return fail(), -1;
    // For "a/b/c" this steps into a, then b; c is opened after the loop with the caller's flags.
    for (int i = 0; i < parts.size() - 1; ++i) {
        const QByteArray &part = parts.at(i);
        if (part.isEmpty() || part == ".")
            continue;
        // EXDEV is also what openat2 gives for a path that leaves the root, but here "a/../b"
        // fails too.
        if (part == "..") {
            errno = EXDEV;
            return fail(), -1;
        }
        Descriptor next(::openat(folder.get(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            return fail(), -1;
        struct stat info;
        if (::fstat(next.get(), &info) != 0)
            return fail(), -1;
        if (!S_ISDIR(info.st_mode)) {
            errno = ELOOP;
            return fail(), -1;
        }
        const int nextFd = next.get();
        // Duplicated because next closes its own descriptor at the end of this round.
        folder.reset(::fcntl(nextFd, F_DUPFD_CLOEXEC, 0));
        if (folder.get() < 0)
            return fail(), -1;
    }
    const QByteArray &last = parts.last();
    if (last == "..") {
        errno = EXDEV;
        return fail(), -1;
    }
    int fd;
    do {
        // The last part is empty after a trailing slash, as in "a/", and then stands for the
        // folder itself. With O_PATH, O_NOFOLLOW opens a link itself instead of failing.
        fd = ::openat(folder.get(), last.isEmpty() ? "." : last.constData(), flags | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail();
    return fd;
}

int ConfinedFolder::openParent(const QString &path, QByteArray *name)
{
    // "a/b/c" gives the name "c" and opens "a/b"; "c" alone gives an empty path, which
    // openBeneath() takes as the root.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    *name = QFile::encodeName(path.mid(slash + 1));
    return openBeneath(slash < 0 ? QString() : path.left(slash), O_PATH | O_DIRECTORY);
}

int ConfinedFolder::createFile(const QString &path, int mode)
{
    // O_EXCL makes an existing name, even a dangling link, fail with EEXIST instead of being
    // opened.
    return openBeneath(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

int ConfinedFolder::openFile(const QString &path)
{
    return openBeneath(path, O_RDONLY);
}

bool ConfinedFolder::makeFolder(const QString &path)
{
    QByteArray name;
    const Descriptor parent(openParent(path, &name));
    if (parent.get() < 0)
        return false;
    return ::mkdirat(parent.get(), name.constData(), 0777) == 0 || fail();
}

bool ConfinedFolder::betweenParents(const QString &from, const QString &to,
    const std::function<int(int, const char *, int, const char *)> &call)
{
    QByteArray fromName;
    QByteArray toName;
    // Both parents stay open until the call is done, so both names are taken from the folders
    // resolved here.
    const Descriptor fromParent(openParent(from, &fromName));
    if (fromParent.get() < 0)
        return false;
    const Descriptor toParent(openParent(to, &toName));
    if (toParent.get() < 0)
        return false;
    return call(fromParent.get(), fromName.constData(), toParent.get(), toName.constData()) == 0 || fail();
}

bool ConfinedFolder::rename(const QString &from, const QString &to)
{
    return betweenParents(from, to, ::renameat);
}

bool ConfinedFolder::hardLink(const QString &existing, const QString &link)
{
    // A link at existing is linked itself, not followed.
    return betweenParents(existing, link, [](int fromFolder, const char *from, int toFolder, const char *to) {
        return ::linkat(fromFolder, from, toFolder, to, 0);
    });
}

bool ConfinedFolder::makeLink(const QString &path, const QByteArray &text)
{
    QByteArray name;
    const Descriptor parent(openParent(path, &name));
    if (parent.get() < 0)
        return false;
    // The text is stored as given and not resolved, so it may name a missing item.
    return ::symlinkat(text.constData(), parent.get(), name.constData()) == 0 || fail();
}

bool ConfinedFolder::removeFile(const QString &path)
{
    QByteArray name;
    const Descriptor parent(openParent(path, &name));
    if (parent.get() < 0)
        return false;
    return ::unlinkat(parent.get(), name.constData(), 0) == 0 || fail();
}

bool ConfinedFolder::removeFolder(const QString &path)
{
    QByteArray name;
    const Descriptor parent(openParent(path, &name));
    if (parent.get() < 0)
        return false;
    // Succeeds only for an empty folder; the contents have to be removed first.
    return ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) == 0 || fail();
}

bool ConfinedFolder::setTimes(const QString &path, const FileTime &accessed, const FileTime &modified)
{
    QByteArray name;
    const Descriptor parent(openParent(path, &name));
    if (parent.get() < 0)
        return false;
    const timespec times[2] = { { accessed.seconds, accessed.nanoseconds }, { modified.seconds, modified.nanoseconds } };
    return ::utimensat(parent.get(), name.constData(), times, AT_SYMLINK_NOFOLLOW) == 0 || fail();
}

bool ConfinedFolder::setMode(const QString &path, int mode)
{
    const Descriptor item(openBeneath(path, O_PATH));
    if (item.get() < 0)
        return false;
    struct stat info;
    if (::fstat(item.get(), &info) != 0)
        return fail();
    // Reached with a link after the walk without openat2, where O_PATH opens the link itself.
    if (S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return fail();
    }
    // A descriptor opened with O_PATH takes no fchmod; its /proc name does.
    const QByteArray procName = "/proc/self/fd/" + QByteArray::number(item.get());
    // Changes the item already opened, without resolving path again; descriptor 7 becomes
    // "/proc/self/fd/7". This needs /proc to be mounted.
    return ::chmod(procName.constData(), mode_t(mode)) == 0 || fail();
}

ConfinedFolder::Kind ConfinedFolder::kindOf(const QString &path)
{
    QByteArray name;
    const Descriptor parent(openParent(path, &name));
    // With no folder a, "a/b" is Missing; if a is a link or a file, it is Other.
    if (parent.get() < 0)
        return m_error == ENOENT ? Kind::Missing : Kind::Other;
    struct stat info;
    if (::fstatat(parent.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        fail();
        return m_error == ENOENT ? Kind::Missing : Kind::Other;
    }
    if (S_ISLNK(info.st_mode))
        return Kind::Link;
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    return S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
}

} // namespace Platform
