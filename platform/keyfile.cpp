/*
 * Hands a key from one process to another, and a port back, through two small files in one private
 * folder. write makes the folder and the key file; readAndRemove checks and consumes the key;
 * writePort puts the port beside it; takePort consumes that and drops the folder. writePort checks
 * the folder against the owner id that readAndRemove reports, so the key is read first. remove
 * clears what is left when the exchange breaks off.
 */
#include "keyfile.h"

#include "error.h"
#include "posixio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace KeyFile {

namespace {

constexpr char KeyFileName[] = "key";
constexpr char PortFileName[] = "port";
constexpr off_t MaxKeyFileSize = 1024;
// "65535\n"
constexpr off_t MaxPortFileSize = 6;

QString tr(const char *text)
{
    return QCoreApplication::translate("KeyFile", text);
}

// QByteArray::fromHex skips characters that are not hexadecimal, so bad text must be refused
// beforehand. "0fa0" passes; "0fa" fails for its odd length, and empty text fails too.
bool isHex(const QByteArray &text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return !text.isEmpty() && text.size() % 2 == 0;
}

} // namespace

QString write(const QByteArray &key)
{
    // mkdtemp replaces the six X in place, so this buffer then holds the finished folder name.
    QByteArray folderTemplate = QFile::encodeName(QDir::tempPath() + QLatin1String("/orlo-key-XXXXXX"));
    if (!::mkdtemp(folderTemplate.data()))
        throw Vireo::Error(tr("Could not create a private folder for the authorization key: %1").arg(PosixIo::errorText()));
    ::chmod(folderTemplate.constData(), 0700);

    const QString path = QFile::decodeName(folderTemplate) + QLatin1Char('/') + QLatin1String(KeyFileName);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        0600);
    if (fd < 0) {
        // Taken before rmdir, which may change errno.
        const QString reason = PosixIo::errorText();
        ::rmdir(folderTemplate.constData());
        throw Vireo::Error(tr("Could not create the authorization key file: %1").arg(reason));
    }
    // The two bytes 0x0f 0xa0 become "0fa0" and a line feed, five bytes in the file.
    const bool written = PosixIo::writeAll(fd, key.toHex() + '\n');
    const QString reason = PosixIo::errorText();
    ::close(fd);
    if (!written) {
        remove(path);
        throw Vireo::Error(tr("Could not write the authorization key file: %1").arg(reason));
    }
    return path;
}

QByteArray readAndRemove(const QString &path, QString *errorString, uint *ownerId)
{
    auto fail = [errorString](const QString &reason) {
        if (errorString)
            *errorString = reason;
        return QByteArray();
    };
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return fail(tr("The authorization key file must be given with an absolute path."));

    const QByteArray nativePath = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO; the S_ISREG test then
    // turns it down.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(tr("Could not open the authorization key file: %1").arg(PosixIo::errorText()));

    struct stat fileStatus;
    QByteArray content;
    // Checks the opened file itself, not its name. Mode 0600 masked with 077 gives 0 and passes;
    // 0640 leaves 040 and is refused. A second hard link is refused as well, since unlinking this
    // name would leave the key under the other.
    bool usable = ::fstat(fd, &fileStatus) == 0 && S_ISREG(fileStatus.st_mode) && (fileStatus.st_mode & 077) == 0
        && fileStatus.st_nlink == 1 && fileStatus.st_size <= MaxKeyFileSize;
    if (usable) {
        usable = PosixIo::readAll(fd, fileStatus.st_size, &content);
    }
    ::close(fd);
    if (!usable)
        return fail(tr("The authorization key file must be a regular file that only its owner can read."));

    const QByteArray folder = QFile::encodeName(PosixIo::parentFolder(path));
    struct stat folderStatus;
    // lstat sees a symbolic link as a link, so it does not count as a folder. The folder must have
    // the same owner as the file.
    if (::lstat(folder.constData(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)
        || (folderStatus.st_mode & 077) != 0 || folderStatus.st_uid != fileStatus.st_uid) {
        return fail(tr("The authorization key file must lie in a folder that only its owner can enter."));
    }

    const QByteArray hex = content.trimmed();
    const QByteArray key = isHex(hex) ? QByteArray::fromHex(hex) : QByteArray();
    if (key.isEmpty())
        return fail(tr("The authorization key file holds no key."));

    ::unlink(nativePath.constData());
    if (ownerId)
        *ownerId = uint(fileStatus.st_uid);
    return key;
}

void remove(const QString &path)
{
    if (path.isEmpty())
        return;
    // rmdir only removes an empty folder, so one that holds other files stays.
    const QString folder = PosixIo::parentFolder(path);
    ::unlink(QFile::encodeName(path).constData());
    ::unlink(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(PortFileName)).constData());
    ::rmdir(QFile::encodeName(folder).constData());
}

bool writePort(const QString &keyFile, quint16 port, uint ownerId, QString *errorString)
{
    auto fail = [errorString](const QString &reason) {
        if (errorString)
            *errorString = reason;
        return false;
    };
    // The folder is held open: the file lands in the folder that was checked, whatever its path names later.
    const int folder = ::open(QFile::encodeName(PosixIo::parentFolder(keyFile)).constData(),
        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return fail(tr("Could not open the folder of the authorization key file: %1").arg(PosixIo::errorText()));
    struct stat folderStatus;
    if (::fstat(folder, &folderStatus) != 0 || (folderStatus.st_mode & 077) != 0 || folderStatus.st_uid != ownerId) {
        ::close(folder);
        return fail(tr("The authorization key file must lie in a folder that only its owner can enter."));
    }
    // O_EXCL makes this fail while a port file already exists, so an unread port is not
    // overwritten.
    const int fd = ::openat(folder, PortFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const QString reason = PosixIo::errorText();
        ::close(folder);
        return fail(tr("Could not create the port file: %1").arg(reason));
    }
    // The owner gets the file before it holds anything: a reader that sees the port may remove the file.
    bool written = ::fchown(fd, uid_t(ownerId), gid_t(-1)) == 0;
    // When fchown fails nothing is written, and the empty file is unlinked below.
    written = written && PosixIo::writeAll(fd, QByteArray::number(port) + '\n');
    const QString reason = PosixIo::errorText();
    ::close(fd);
    if (!written)
        ::unlinkat(folder, PortFileName, 0);
    ::close(folder);
    // fail returns false, so the reason is set and false returned in one expression.
    return written || fail(tr("Could not write the port file: %1").arg(reason));
}

quint16 takePort(const QString &keyFile)
{
    const QString folder = PosixIo::parentFolder(keyFile);
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(PortFileName));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat status;
    QByteArray content;
    // Six bytes hold the longest port, "65535", with its line feed; a larger file is not read.
    const bool readable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MaxPortFileSize && PosixIo::readAll(fd, MaxPortFileSize, &content);
    ::close(fd);
    // Written whole only once its line has ended.
    if (!readable || !content.endsWith('\n'))
        return 0;
    bool ok = false;
    const uint port = content.trimmed().toUInt(&ok);
    // 0 tells the caller that no port was taken, so it cannot stand for a port itself; 70000 would
    // not fit quint16.
    if (!ok || port == 0 || port > 65535)
        return 0;
    ::unlink(path.constData());
    ::rmdir(QFile::encodeName(folder).constData());
    return quint16(port);
}

} // namespace KeyFile
} // namespace Platform
