#include "posixio.h"

#include <cerrno>
#include <cstring>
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
        written += n;
    }
    return true;
}

bool readAll(int fd, qint64 maxSize, QByteArray *bytes)
{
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

QString parentFolder(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace PosixIo
} // namespace Platform
