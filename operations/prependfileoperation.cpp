/*
 * Puts a text in front of a file's content by reading the whole file into memory and writing the
 * text and the old bytes back over it. The copy made beforehand by the shared edit helper is what
 * undo restores, so backup has to run before the operation is performed.
 */
#include "prependfileoperation.h"

#include "fileoperationsupport.h"

#include <QFile>

namespace WrenUpdater {

PrependFileOperation::PrependFileOperation()
{
    setName(QStringLiteral("PrependFile"));
}

void PrependFileOperation::backup()
{
    backupFileForEdit(this);
}

bool PrependFileOperation::performOperation()
{
    if (arguments().count() != 2) {
        setError(InvalidArguments, tr("Invalid arguments: %1 arguments given, 2 expected.").arg(arguments().count()));
        return false;
    }
    QFile file(editedFile(arguments().first()));
    if (!file.open(QIODevice::ReadOnly)) {
        setError(UserDefinedError, tr("Could not open file %1 for reading: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    // The old content stays as it was, byte for byte; only the new text is
    // encoded, as AppendFile encodes it.
    const QByteArray content = arguments().at(1).toLocal8Bit() + file.readAll();
    // A QFile cannot be opened while it is already open, so the read access ends before the same
    // object is opened again for truncating and writing.
    file.close();
    if (!openFileForEdit(this, &file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        setError(UserDefinedError, tr("Could not open file %1 for writing: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    // Flushing here brings out errors that QFile's buffer would otherwise hold back until close(),
    // such as a full disk.
    if (file.write(content) != content.size() || !file.flush()) {
        setError(UserDefinedError, tr("Could not write to file %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    file.close();
    return true;
}

bool PrependFileOperation::undoOperation()
{
    static const EditUndoTexts texts = {
        QT_TRANSLATE_NOOP("UpdateOperation", "Cannot find backup file for %1."),
        QT_TRANSLATE_NOOP("UpdateOperation", "Cannot restore backup file for %1."),
        QT_TRANSLATE_NOOP("UpdateOperation", "Cannot restore backup file for %1: %2")
    };
    return undoFileEdit(this, texts);
}

} // namespace WrenUpdater
