/*
 * Removes one empty folder and can make it again. Perform stores whether the removal worked, and
 * the folder's permission bits, among the operation's values. Undo needs just those values and the
 * path argument, so it also works on an operation loaded from its saved form.
 */
#include "rmdiroperation.h"

#include "fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace WrenUpdater {

namespace {
const QString RemovedKey = QStringLiteral("removed");
const QString PermissionsKey = QStringLiteral("permissions");
}

RmdirOperation::RmdirOperation()
{
    setName(QStringLiteral("Rmdir"));
    // Until perform has run, undo finds false here and has nothing to do.
    setValue(RemovedKey, false);
}

bool RmdirOperation::performOperation()
{
    if (arguments().count() != 1) {
        setError(InvalidArguments, tr("Invalid arguments: %1 arguments given, 1 expected.").arg(arguments().count()));
        return false;
    }
    const QString path = arguments().first();
    if (!QFileInfo(path).isDir()) {
        setError(UserDefinedError, tr("Could not remove folder %1: The folder does not exist.").arg(path));
        return false;
    }
    // Read before the removal, since afterwards there is no folder left to ask.
    const int permissions = int(QFileInfo(path).permissions());
    // Successful calls need not reset errno, so it is cleared to keep an older failure out of the
    // message.
    errno = 0;
    const bool removed = QDir().rmdir(path);
    setValue(RemovedKey, removed);
    if (removed)
        setValue(PermissionsKey, permissions);
    if (!removed)
        setError(UserDefinedError, tr("Could not remove folder %1: %2").arg(path, Vireo::errnoToQString(errno)));
    return removed;
}

bool RmdirOperation::undoOperation()
{
    if (!value(RemovedKey).toBool())
        return true;
    const QFileInfo info(arguments().value(0));
    errno = 0;
    // mkdir makes a single level: for /opt/app/logs it makes logs inside /opt/app, which must
    // exist.
    if (!QDir(info.absolutePath()).mkdir(info.fileName())) {
        setError(UserDefinedError, tr("Cannot recreate directory %1: %2").arg(info.fileName(), Vireo::errnoToQString(errno)));
        return false;
    }
    // The folder comes back as it was, not with the default mode.
    if (hasValue(PermissionsKey)
        && !QFile::setPermissions(info.filePath(), QFileDevice::Permissions(value(PermissionsKey).toInt()))) {
        setError(UserDefinedError, tr("Cannot recreate directory %1: %2").arg(info.fileName(), tr("its permissions cannot be set")));
        return false;
    }
    return true;
}

} // namespace WrenUpdater
