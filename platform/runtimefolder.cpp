/*
 * Finds, and creates if needed, a folder of the current user that is specific to one executable
 * path. It lies below XDG_RUNTIME_DIR, or below a folder in the temporary directory named after
 * the user ID. On failure the result is an empty string and errorString holds the reason.
 */
#include "runtimefolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

bool ensurePrivateFolder(const QString &path, QString *errorString)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        *errorString = QCoreApplication::translate("LockFile", "Could not create the folder %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // An existing folder was accepted above, so its owner and mode are checked here. lstat()
    // reports a symbolic link as such, and S_ISDIR then rejects it.
    struct stat status;
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *errorString = QCoreApplication::translate("LockFile",
            "Refusing to use the folder %1: it is no private folder of this user").arg(path);
        return false;
    }
    return true;
}

QString userRuntimeFolder(QString *errorString)
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime;
    const QString fallback = QDir::tempPath() + QStringLiteral("/orlo-runtime-%1").arg(::geteuid());
    return ensurePrivateFolder(fallback, errorString) ? fallback : QString();
}

} // namespace

QString runOnceFolder(const QString &executablePath, QString *errorString)
{
    const QString runtime = userRuntimeFolder(errorString);
    if (runtime.isEmpty())
        return QString();
    // The hash turns a path of any length into 32 hex digits without slashes, and the same path
    // leads to the same folder.
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(executablePath),
        QCryptographicHash::Sha256).toHex().left(32);
    const QString folder = runtime + QStringLiteral("/orlo-") + QString::fromLatin1(hash);
    return ensurePrivateFolder(folder, errorString) ? folder : QString();
}

} // namespace Platform
