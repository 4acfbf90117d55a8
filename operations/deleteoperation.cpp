#include "deleteoperation.h"

#include "fileoperationsupport.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace WrenUpdater {

namespace {
const QString BackupKey = QStringLiteral("backupOfExistingFile");
}

DeleteOperation::DeleteOperation()
{
    setName(QStringLiteral("Delete"));
}

DeleteOperation::~DeleteOperation()
{
    deleteFileNowOrLater(value(BackupKey).toString());
}

// The backup value names a copy of what was there; empty, it says nothing
// was. Without it, undo has no record and touches nothing.
void DeleteOperation::backup()
{
    const QString file = arguments().value(0);
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) {
        setValue(BackupKey, QLatin1String(""));
        return;
    }
    clearValue(BackupKey);
    if (info.isDir() && !info.isSymLink())
        return; // refused by perform
    QString copyError;
    QString backup;
    if (info.isSymLink()) {
        backup = siblingBackupFileName(file);
        if (!copyFileOrLink(file, backup, &copyError))
            backup.clear();
    } else {
        backup = copyToNewSibling(file, &copyError);
    }
    if (backup.isEmpty()) {
        setError(UserDefinedError, tr("Cannot create backup of %1: %2").arg(file, copyError));
        return;
    }
    setValue(BackupKey, backup);
}

bool DeleteOperation::performOperation()
{
    if (arguments().count() != 1) {
        setError(InvalidArguments, tr("Invalid arguments: %1 arguments given, 1 expected.").arg(arguments().count()));
        return false;
    }
    const QString file = arguments().first();
    const QFileInfo info(file);
    if (info.isDir() && !info.isSymLink()) {
        setError(UserDefinedError, tr("Cannot delete %1: it is a folder, and Delete removes files only.").arg(file));
        return false;
    }
    return deleteFileNowOrLater(file);
}

bool DeleteOperation::undoOperation()
{
    const QString file = arguments().value(0);
    if (!hasValue(BackupKey)) {
        setError(UserDefinedError, tr("Cannot restore %1: there is no record of what it held before.").arg(file));
        return false;
    }
    const QString backup = value(BackupKey).toString();
    if (backup.isEmpty())
        return true; // nothing was there
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink()) {
        // What stands there now is not this operation's to remove.
        setError(UserDefinedError, tr("Cannot restore backup file for %1: %2").arg(file, tr("another file has taken its place")));
        return false;
    }
    QFile backupFile(backup);
    if (backupFile.rename(file))
        return true;
    setError(UserDefinedError, tr("Cannot restore backup file for %1: %2").arg(file, backupFile.errorString()));
    return false;
}

QDomDocument DeleteOperation::toXml() const
{
    // The backup is gone with this object; that nothing was there stays true.
    if (hasValue(BackupKey) && value(BackupKey).toString().isEmpty())
        return UpdateOperation::toXml();
    return toXmlWithout(BackupKey);
}

} // namespace WrenUpdater
