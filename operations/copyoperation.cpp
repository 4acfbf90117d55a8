/*
 * Copies one file, replacing what is at the destination. backup() has to run first: it moves an
 * existing destination aside and notes the new place under BackupKey. performOperation() then
 * copies, and puts the old file back when the source is missing or the copy fails. undoOperation()
 * deletes the copy and renames the backup into place.
 */
#include "copyoperation.h"

#include "fileoperationsupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace WrenUpdater {

namespace {
const QString BackupKey = QStringLiteral("backupOfExistingDestination");
}

CopyOperation::CopyOperation()
{
    setName(QStringLiteral("Copy"));
}

// The backup does not outlive the object, so undo can restore the old file only before this runs.
CopyOperation::~CopyOperation()
{
    deleteFileNowOrLater(value(BackupKey).toString());
}

QString CopyOperation::sourcePath() const
{
    return arguments().value(0);
}

// An existing folder as destination gets the source's file name: "/s/a.txt" into "/t/dir" gives
// "/t/dir/a.txt". The disk is asked on each call, so the answer can change when that folder
// appears or goes away.
QString CopyOperation::destinationPath() const
{
    const QString destination = arguments().isEmpty() ? QString() : arguments().last();
    if (QFileInfo(destination).isDir())
        return destination + QLatin1Char('/') + QFileInfo(sourcePath()).fileName();
    return destination;
}

void CopyOperation::backup()
{
    moveDestinationAside(this, destinationPath(), BackupKey);
}

bool CopyOperation::performOperation()
{
    if (arguments().count() != 2) {
        setError(InvalidArguments, tr("Invalid arguments: %1 arguments given, 2 expected.").arg(arguments().count()));
        return false;
    }
    const QString source = sourcePath();
    const QString destination = destinationPath();
    if (!QFileInfo(source).exists()) {
        setError(UserDefinedError, tr("Could not copy a non-existent file: %1").arg(source));
        // backup() may already have moved the old file away, so giving up here means putting it
        // back.
        restoreDestinationAfterFailure(this, destination, BackupKey);
        return false;
    }
    QFile destinationFile(destination);
    // QFile::copy() refuses an existing destination. The link test catches broken links, for which
    // exists() is false.
    if ((destinationFile.exists() || QFileInfo(destination).isSymLink()) && !destinationFile.remove()) {
        setError(UserDefinedError, tr("Could not remove destination file %1: %2").arg(destination, destinationFile.errorString()));
        return false;
    }
    QFile sourceFile(source);
    if (!sourceFile.copy(destination)) {
        setError(UserDefinedError, tr("Could not copy %1 to %2: %3").arg(source, destination, sourceFile.errorString()));
        restoreDestinationAfterFailure(this, destination, BackupKey);
        return false;
    }
    return true;
}

bool CopyOperation::undoOperation()
{
    const QString source = sourcePath();
    QString destination = arguments().isEmpty() ? QString() : arguments().last();
    if (QFileInfo(destination).isDir())
        destination = destination + QDir::separator() + QFileInfo(source).fileName();

    QFile destinationFile(destination);
    // The copy has to go before the backup can be renamed to its path. A copy that is already
    // missing is no error.
    if ((destinationFile.exists() || QFileInfo(destination).isSymLink()) && !destinationFile.remove()) {
        setError(UserDefinedError, tr("Could not delete file %1: %2").arg(destination, destinationFile.errorString()));
        return false;
    }
    // No backup recorded means there is nothing to put back, and deleting the copy completes the
    // undo.
    if (!hasValue(BackupKey))
        return true;
    QFile backupFile(value(BackupKey).toString());
    if (!backupFile.rename(destination)) {
        setError(UserDefinedError, tr("Could not restore backup file into %1: %2").arg(destination, backupFile.errorString()));
        return false;
    }
    return true;
}

QDomDocument CopyOperation::toXml() const
{
    // The backup is gone once this object is, so a restored Copy must not name it.
    return toXmlWithout(BackupKey);
}

} // namespace WrenUpdater
