/*
 * Creates a folder path and takes back only the part that was missing before. The backup step
 * stores the topmost missing folder in "createddir", the perform step makes the path and records
 * that folder's identity, and the undo step compares this identity before it removes the tree. The
 * backup must come before the perform step: afterwards the whole path exists and it would record
 * that nothing was created.
 */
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

const char CanonicalKey[] = "createddircanonical";
const char DeviceAndInodeKey[] = "createddirid";

// Relative paths count from the root directory, as in the perform step.
QString absoluteFromRoot(const QString &path)
{
    // An absolute path keeps its place; on Unix "opt/app" becomes "/opt/app", whatever the current
    // folder is.
    return QDir::cleanPath(QDir::root().absoluteFilePath(path));
}

// Scripts written for Windows give backslashes; every step reads them alike.
QString directoryArgument(const QStringList &arguments)
{
    return arguments.value(0).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool existsOrIsLink(const QString &path)
{
    // exists() follows links and is false for a dangling one, which still occupies the path.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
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
    // Goes from the top down and stops at the first gap. For "/opt/app/data" with only "/opt"
    // present, the prefixes tried are "/opt" and "/opt/app", and "/opt/app" is kept, so undo also
    // removes the parents that were made.
    for (int n = 1; n < sections.count(); ++n) {
        const QString prefix = sections.mid(0, n + 1).join(QLatin1Char('/'));
        if (!existsOrIsLink(absoluteFromRoot(prefix))) {
            created = prefix;
            break;
        }
    }
    // A path without a slash, such as "tools", has one section and never enters the loop.
    if (created.isEmpty() && !existsOrIsLink(absoluteFromRoot(path)))
        created = path;
    // The root path stands for "nothing was created"; folderToRemove() turns it into an empty
    // result.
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
    // The identity can be read only now that the folder exists; without a folder to remove, none
    // is recorded.
    const QString folder = folderToRemove();
    if (!folder.isEmpty())
        recordFolderIdentity(this, folder);
    return true;
}

QString MkdirOperation::folderToRemove() const
{
    const QString created = value(QStringLiteral("createddir")).toString();
    // The backup found the folder already there: it and what it held are
    // not ours to remove.
    if (!created.isEmpty() && QDir(created).isRoot())
        return QString();
    // Without a backup value the argument is all there is to go by. The root marker is tested
    // earlier and so also overrules "uninstall-only".
    const QString path = (created.isEmpty() || value(QStringLiteral("uninstall-only")).toBool())
        ? directoryArgument(arguments()) : created;
    return path.isEmpty() ? QString() : absoluteFromRoot(path);
}

void MkdirOperation::recordFolderIdentity(UpdateOperation *operation, const QString &folder)
{
    const Platform::FolderIdentity identity = Platform::folderIdentity(folder);
    if (identity.isNull()) {
        // Both keys go together, so that no identity from an earlier folder stays behind.
        operation->clearValue(QLatin1String(CanonicalKey));
        operation->clearValue(QLatin1String(DeviceAndInodeKey));
        return;
    }
    operation->setValue(QLatin1String(CanonicalKey), identity.canonicalPath);
    operation->setValue(QLatin1String(DeviceAndInodeKey), identity.deviceAndInode());
}

void MkdirOperation::copyFolderRecord(const UpdateOperation *from, UpdateOperation *to)
{
    for (const QString &key : { QStringLiteral("createddir"), QString::fromLatin1(CanonicalKey),
                                QString::fromLatin1(DeviceAndInodeKey) }) {
        // A key the source lacks is cleared in the target, which would otherwise mix two folders'
        // records.
        if (from->hasValue(key))
            to->setValue(key, from->value(key));
        else
            to->clearValue(key);
    }
}

bool MkdirOperation::undoOperation()
{
    const QString path = folderToRemove();
    // A folder that is already gone counts as undone.
    if (path.isEmpty() || QDir(path).isRoot() || !existsOrIsLink(path))
        return true;

    // Only the folder this operation made, still in its place, is emptied:
    // never a folder moved in or linked there later.
    const Platform::FolderIdentity recorded = Platform::FolderIdentity::fromRecord(
        value(QLatin1String(CanonicalKey)).toString(), value(QLatin1String(DeviceAndInodeKey)).toString());
    QString whyNot;
    // A refusal is logged and still returns true, so a replaced folder does not make the undo
    // fail.
    if (!Platform::mayRemoveFolder(path, recorded, &whyNot)) {
        qWarning().noquote() << QStringLiteral("The folder %1 stays: %2.").arg(QDir::toNativeSeparators(path), whyNot);
        return true;
    }

    QString errorText;
    if (removeDirectoryTree(path, &errorText))
        return true;
    // Even a forced removal takes only what the installation recorded: what
    // else the folder holds stays, and so does the folder.
    if (value(QStringLiteral("forceremoval")).toBool()) {
        qWarning().noquote() << QStringLiteral("The folder %1 stays: it holds files the installation did not write.")
                                    .arg(QDir::toNativeSeparators(path));
        return true;
    }
    if (errorText.isEmpty())
        errorText = Vireo::errnoToQString(errno);
    setError(UserDefinedError, tr("Cannot remove directory %1: %2").arg(path, errorText));
    return false;
}

} // namespace WrenUpdater
