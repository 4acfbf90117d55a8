#include "mkdiroperation.h"

#include "fileoperationsupport.h"
#include "fileutils.h"
#include "protectedfolder.h"

#include <QDir>
#include <QDebug>
#include <QFileInfo>

#include <cerrno>

namespace WrenUpdater {

namespace {

// Relative paths count from the root directory, as in the perform step.
QString absoluteFromRoot(const QString &path)
{
    return QDir::cleanPath(QDir::root().absoluteFilePath(path));
}

// Scripts written for Windows give backslashes; every step reads them alike.
QString directoryArgument(const QStringList &arguments)
{
    return arguments.value(0).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

MkdirOperation::MkdirOperation()
{
    setName(QStringLiteral("Mkdir"));
}

void MkdirOperation::backup()
{
    const QString path = directoryArgument(arguments());
    const QStringList sections = path.split(QLatin1Char('/'));
    QString created;
    for (int n = 1; n < sections.count(); ++n) {
        const QString prefix = sections.mid(0, n + 1).join(QLatin1Char('/'));
        if (!QFileInfo(absoluteFromRoot(prefix)).exists()) {
            created = prefix;
            break;
        }
    }
    if (created.isEmpty() && !QFileInfo(absoluteFromRoot(path)).exists())
        created = path;
    setValue(QStringLiteral("createddir"), created.isEmpty() ? QDir::rootPath() : absoluteFromRoot(created));
}

bool MkdirOperation::performOperation()
{
    if (arguments().count() != 1) {
        setError(InvalidArguments, tr("Invalid arguments: %1 arguments given, 1 expected.").arg(arguments().count()));
        return false;
    }
    if (!QDir::root().mkpath(directoryArgument(arguments()))) {
        setError(UserDefinedError, tr("Could not create folder %1: Unknown error.").arg(arguments().first()));
        return false;
    }
    return true;
}

bool MkdirOperation::undoOperation()
{
    QString path = value(QStringLiteral("createddir")).toString();
    // The backup found the folder already there: it and what it held are
    // not ours to remove.
    if (!path.isEmpty() && QDir(path).isRoot())
        return true;
    if (path.isEmpty() || value(QStringLiteral("uninstall-only")).toBool())
        path = directoryArgument(arguments());
    const QDir directory(path);
    if (path.isEmpty() || directory.isRoot() || !directory.exists())
        return true;

    bool force = value(QStringLiteral("forceremoval")).toBool();
    if (force && Platform::isProtectedFolder(directory.absolutePath())) {
        qWarning().noquote() << "Not removing the contents of" << directory.absolutePath()
                             << "- it is the home folder or a mount point.";
        force = false;
    }
    QString errorText;
    const bool removed = removeDirectoryTree(directory.path(), &errorText, force);
    if (!removed) {
        if (errorText.isEmpty())
            errorText = Vireo::errnoToQString(errno);
        setError(UserDefinedError, tr("Cannot remove directory %1: %2").arg(directory.path(), errorText));
    }
    return removed;
}

} // namespace WrenUpdater
