/*
 * Moves a file in three stages: the backup step puts an existing destination aside, the perform
 * step copies the source over and then deletes it, and undo does the reverse and renames the
 * backup into place. The value under BackupKey links them; undo takes its absence to mean that
 * there was no earlier destination. The backup file lives no longer than this object.
 */
#include "moveoperation.h"

#include "fileoperationsupport.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace WrenUpdater {

namespace {
const QString BackupKey = QStringLiteral("backupOfExistingDestination");
}

MoveOperation::MoveOperation()
{
    setName(QStringLiteral("Move"));
}

MoveOperation::~MoveOperation()
{
    deleteFileNowOrLater(value(BackupKey).toString());
}

void MoveOperation::backup()
{
    moveDestinationAside(this, arguments().isEmpty() ? QString() : arguments().last(), BackupKey);
}

bool MoveOperation::performOperation()
{
    if (arguments().count() != 2) {
        setError(InvalidArguments, tr("Invalid arguments: %1 arguments given, 2 expected.").arg(arguments().count()));
        return false;
    }
    const QString source = arguments().first();
    const QString destination = arguments().last();
    QFile destinationFile(destination);
    // Removes what is still at the destination before the copy. The link test is needed because
    // exists() is false for a dangling link.
    if ((destinationFile.exists() || QFileInfo(destination).isSymLink()) && !destinationFile.remove()) {
        setError(UserDefinedError, tr("Could not remove destination file %1: %2").arg(destination, destinationFile.errorString()));
        return false;
    }
    QString copyError;
    // The source is deleted only once this copy has succeeded; on failure the destination that was
    // put aside is restored.
    if (!copyFileOrLink(source, destination, &copyError)) {
        setError(UserDefinedError, tr("Could not copy %1 to %2: %3").arg(source, destination, copyError));
        restoreDestinationAfterFailure(this, destination, BackupKey);
        return false;
    }
    return deleteFileNowOrLater(source);
}

bool MoveOperation::undoOperation()
{
    const QString source = arguments().value(0);
    const QString destination = arguments().isEmpty() ? QString() : arguments().last();
    QString copyError;
    if (!copyFileOrLink(destination, source, &copyError)) {
        setError(UserDefinedError, tr("Cannot copy %1 to %2: %3").arg(destination, source, copyError));
        return false;
    }
    // The path has to be free before the backup returns, as QFile::rename does not overwrite an
    // existing file.
    if (!deleteFileNowOrLater(destination)) {
        setError(UserDefinedError, tr("Cannot remove file %1.").arg(destination));
        return false;
    }
    if (!hasValue(BackupKey))
        return true;
    QFile backupFile(value(BackupKey).toString());
    if (!backupFile.rename(destination)) {
        setError(UserDefinedError, tr("Cannot restore backup file for %1: %2").arg(destination, backupFile.errorString()));
        return false;
    }
    return true;
}

QDomDocument MoveOperation::toXml() const
{
    // The destructor deletes the backup, so a restored Move must not name it:
    // its undo would fail on the missing file.
    return toXmlWithout(BackupKey);
}

} // namespace WrenUpdater
