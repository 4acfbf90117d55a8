/*
 * Loops over read() and write() so that partial transfers and interrupted calls add up to one
 * result, with helpers for a path's folder and the text of errno. writeAll() and readAll() work on
 * a descriptor the caller opens and closes; readToEnd() does both itself.
 */
#include "posixio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace PosixIo {

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write() may take fewer bytes than offered; the next round goes on at the first unwritten
        // one.
        written += n;
    }
    return true;
}

bool readAll(int fd, qint64 maxSize, QByteArray *bytes)
{
    // Sized to the limit so that read() can fill it in place; 10 bytes read with a limit of 100
    // are cut back to 10 below.
    bytes->resize(int(maxSize));
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t n = ::read(fd, bytes->data() + done, size_t(maxSize - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes->clear();
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes->truncate(int(done));
    return true;
}

QByteArray readToEnd(const char *path, qint64 maxSize)
{
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return QByteArray();
    QByteArray text;
    char buffer[16384];
    while (text.size() < maxSize) {
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        text.append(buffer, int(length));
    }
    ::close(descriptor);
    return text;
}

QString parentFolder(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a", while "/a" has its slash at 0 and gives "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace PosixIo
} // namespace Platform
