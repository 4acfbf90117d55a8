#include "symboliclink.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

QString systemErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool makeSymbolicLink(const QString &link, const QString &target, QString *errorString)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0)
        return true;
    *errorString = systemErrorText();
    return false;
}

bool removeSymbolicLink(const QString &path, QString *errorString)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    if (::lstat(encoded.constData(), &status) != 0) {
        *errorString = systemErrorText();
        return false;
    }
    if (!S_ISLNK(status.st_mode)) {
        *errorString = QCoreApplication::translate("Link", "not a link");
        return false;
    }
    if (::unlink(encoded.constData()) == 0)
        return true;
    *errorString = systemErrorText();
    return false;
}

QString symbolicLinkTarget(const QString &path)
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, PATH_MAX);
    if (length <= 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(length)));
}

} // namespace Platform
