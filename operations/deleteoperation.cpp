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

void DeleteOperation::backup()
{
    const QString file = arguments().value(0);
    const QFileInfo info(file);
    // Nothing to keep for a file that is not there; undo then has nothing to restore.
    if (!info.exists() && !info.isSymLink()) {
        clearValue(BackupKey);
        return;
    }
    const QString backup = siblingBackupFileName(file);
    setValue(BackupKey, backup);
    QString copyError;
    if (!copyFileOrLink(file, backup, &copyError))
        setError(UserDefinedError, tr("Cannot create backup of %1: %2").arg(file, copyError));
}

bool DeleteOperation::performOperation()
{
    if (arguments().count() != 1) {
        setError(InvalidArguments, tr("Invalid arguments: %1 arguments given, 1 expected.").arg(arguments().count()));
        return false;
    }
    return deleteFileNowOrLater(arguments().first());
}

bool DeleteOperation::undoOperation()
{
    if (!hasValue(BackupKey))
        return true;
    const QString file = arguments().value(0);
    QFile backupFile(value(BackupKey).toString());
    if (backupFile.rename(file))
        return true;
    // The name may be taken again: put the content back instead.
    QString copyError;
    const QFileInfo info(file);
    if ((info.exists() || info.isSymLink()) && !QFile::remove(file))
        copyError = backupFile.errorString();
    else if (copyFileOrLink(backupFile.fileName(), file, &copyError) && deleteFileNowOrLater(backupFile.fileName(), &copyError))
        return true;
    setError(UserDefinedError, tr("Cannot restore backup file for %1: %2").arg(file, copyError));
    return false;
}

QDomDocument DeleteOperation::toXml() const
{
    return toXmlWithout(BackupKey);
}

} // namespace WrenUpdater
