/*
 * Writes a desktop entry file from a name and a block of key lines. absoluteFileName() settles
 * where it goes: an absolute path is used as it is, and a plain name is placed in an
 * "applications" folder found by trying the candidates in turn. The choice is stored under
 * DirectoryKey, so backup(), performOperation() and undoOperation() work on the same file.
 * backup() copies an existing entry before it is replaced, and undo copies it back.
 */
#include "createdesktopentryoperation.h"

#include "error.h"
#include "fileoperationsupport.h"
#include "fileutils.h"
#include "pathkinds.h"
#include "plainfilename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace Vireo {

namespace {

const QString DirectoryKey = QStringLiteral("directory");
const QString BackupKey = QStringLiteral("backupOfExistingDesktopEntry");

// Plain string joins: while elevated, QDir and QFileInfo ask the forwarding
// file engine, which takes a relative name for an absolute one.
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QStringList dataFolderCandidates()
{
    // System-wide folders come before those of the user. With XDG_DATA_DIRS "/a:/b" and
    // XDG_DATA_HOME unset, the order is "/a", "/b", "/usr/share", then ".local/share" in the home
    // folder.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList candidates = environment.value(QStringLiteral("XDG_DATA_DIRS")).split(QLatin1Char(':'),
        Qt::SkipEmptyParts);
    candidates << QStringLiteral("/usr/share");
    candidates << environment.value(QStringLiteral("XDG_DATA_HOME")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    candidates << joined(QDir::homePath(), QStringLiteral(".local/share"));
    return candidates;
}

// Whether a file of that name can be written in folder: tried by opening it,
// and a file made by the try is removed again.
bool acceptsEntry(const QString &folder, const QString &name)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        return false;
    QFile file(joined(folder, name));
    // Has to be asked before open(), which creates a missing file; otherwise the try could not
    // tell its own file from an existing one.
    const bool existed = file.exists();
    // ReadWrite leaves existing content alone, whereas WriteOnly would truncate an entry that is
    // not backed up yet.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    file.close();
    if (!existed)
        file.remove();
    return true;
}

} // namespace

CreateDesktopEntryOperation::CreateDesktopEntryOperation()
{
    setName(QStringLiteral("CreateDesktopEntry"));
}

CreateDesktopEntryOperation::~CreateDesktopEntryOperation() = default;

// Not a mere getter: the first call for a plain name may create folders, and it stores the chosen
// one.
QString CreateDesktopEntryOperation::absoluteFileName()
{
    const QString name = arguments().value(0);
    if (name.startsWith(QLatin1Char('/')))
        return name;
    // "../x.desktop" would land outside the applications folder.
    if (!isPlainFileName(name))
        return QString();
    // Searching again could pick another folder once the disk has changed, and undo would then
    // miss the file that was written.
    if (hasValue(DirectoryKey))
        return joined(value(DirectoryKey).toString(), name);

    QString folder;
    for (const QString &candidate : dataFolderCandidates()) {
        if (candidate.isEmpty())
            continue;
        folder = joined(candidate, QStringLiteral("applications"));
        if (acceptsEntry(folder, name))
            break;
    }
    // None accepted it: the last one tried, which perform then reports.
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    setValue(DirectoryKey, folder);
    return joined(folder, name);
}

// Turns the empty path of an unusable name into an error; it may also trigger the folder search.
bool CreateDesktopEntryOperation::checkFileName()
{
    if (!absoluteFileName().isEmpty())
        return true;
    setError(InvalidArguments, tr("The desktop entry name %1 is neither an absolute path nor a plain file name.")
        .arg(arguments().value(0)));
    return false;
}

void CreateDesktopEntryOperation::backup()
{
    const QString fileName = absoluteFileName();
    // An unusable name is passed over here, since performOperation() reports it. With no file
    // there, BackupKey stays unset and undo only deletes.
    if (fileName.isEmpty() || !QFile::exists(fileName))
        return;
    try {
        setValue(BackupKey, generateTemporaryFileName(fileName));
    } catch (const Vireo::Error &error) {
        setErrorString(error.message());
        return;
    }
    // Copied, not moved, so the entry stays in place until performOperation() deletes it. The
    // modification time is carried over separately, because the copy gets a new one.
    if (!QFile::copy(fileName, value(BackupKey).toString()))
        setErrorString(tr("Could not backup file %1").arg(fileName));
    else
        WrenUpdater::copyModificationTime(fileName, value(BackupKey).toString());
}

bool CreateDesktopEntryOperation::performOperation()
{
    if (arguments().count() != 2) {
        setInvalidArgumentsError(tr("exactly 2"));
        return false;
    }
    if (!checkFileName())
        return false;
    const QString fileName = absoluteFileName();
    if (isFolder(fileName) || (QFile::exists(fileName) && !deleteFileNowOrLater(fileName))) {
        setError(UserDefinedError, tr("Failed to overwrite %1").arg(fileName));
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setError(UserDefinedError, tr("Could not write Desktop Entry at %1").arg(fileName));
        return false;
    }
    // Amounts to mode 0755: all may read and execute, only the owner may write.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    // The group header is added here, so the argument holds only the lines below it:
    // "Name=X\nExec=y" becomes the header, "Name=X" and "Exec=y", each ended by a newline.
    QByteArray content("[Desktop Entry]\n");
    const QStringList lines = arguments().at(1).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        content += line.toUtf8() + '\n';
    // Flushing here lets a write error show up while it can still fail the operation.
    if (file.write(content) != content.size() || !file.flush()) {
        setError(UserDefinedError, tr("Could not write Desktop Entry at %1").arg(fileName));
        return false;
    }
    return true;
}

bool CreateDesktopEntryOperation::undoOperation()
{
    if (!checkFileName())
        return false;
    const QString fileName = absoluteFileName();
    // The new entry must be gone before the restore, because QFile::copy() does not overwrite.
    if (isFolder(fileName) || !deleteFileNowOrLater(fileName)) {
        setErrorString(tr("Could not delete file %1").arg(fileName));
        return false;
    }
    if (!hasValue(BackupKey))
        return true;
    const QString backupName = value(BackupKey).toString();
    const bool restored = QFile::copy(backupName, fileName);
    if (restored)
        WrenUpdater::copyModificationTime(backupName, fileName);
    // The backup is deleted only after it was copied back; if the copy fails, it stays on disk.
    if (!restored || !deleteFileNowOrLater(backupName)) {
        setErrorString(tr("Could not restore backup file into %1").arg(fileName));
        return false;
    }
    return true;
}

} // namespace Vireo
