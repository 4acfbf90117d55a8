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
constexpr off_t MaxKeyFileSize = 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("KeyFile", text);
}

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
    QByteArray folderTemplate = QFile::encodeName(QDir::tempPath() + QLatin1String("/orlo-key-XXXXXX"));
    if (!::mkdtemp(folderTemplate.data()))
        throw Vireo::Error(tr("Could not create a private folder for the authorization key: %1").arg(PosixIo::errorText()));
    ::chmod(folderTemplate.constData(), 0700);

    const QString path = QFile::decodeName(folderTemplate) + QLatin1Char('/') + QLatin1String(KeyFileName);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        0600);
    if (fd < 0) {
        const QString reason = PosixIo::errorText();
        ::rmdir(folderTemplate.constData());
        throw Vireo::Error(tr("Could not create the authorization key file: %1").arg(reason));
    }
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
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(tr("Could not open the authorization key file: %1").arg(PosixIo::errorText()));

    struct stat fileStatus;
    QByteArray content;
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
    if (::lstat(folder.constData(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)
        || (folderStatus.st_mode & 077) != 0 || folderStatus.st_uid != fileStatus.st_uid) {
        return fail(tr("The authorization key file must lie in a folder that only its owner can enter."));
    }

    const QByteArray hex = content.trimmed();
    const QByteArray key = isHex(hex) ? QByteArray::fromHex(hex) : QByteArray();
    if (key.isEmpty())
        return fail(tr("The authorization key file holds no key."));

    ::unlink(nativePath.constData());
    ::rmdir(folder.constData());
    if (ownerId)
        *ownerId = uint(fileStatus.st_uid);
    return key;
}

void remove(const QString &path)
{
    if (path.isEmpty())
        return;
    ::unlink(QFile::encodeName(path).constData());
    ::rmdir(QFile::encodeName(PosixIo::parentFolder(path)).constData());
}

} // namespace KeyFile
} // namespace Platform
