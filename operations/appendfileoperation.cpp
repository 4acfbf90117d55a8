/*
 * Appends the second argument to the file named by the first, encoded in the local 8-bit charset.
 * backup() and undoOperation() leave copying and restoring to the shared file-edit helpers, so the
 * copy has to be taken before the write.
 */
#include "appendfileoperation.h"

#include "fileoperationsupport.h"

#include <QFile>

namespace WrenUpdater {

AppendFileOperation::AppendFileOperation()
{
    setName(QStringLiteral("AppendFile"));
}

void AppendFileOperation::backup()
{
    backupFileForEdit(this);
}

bool AppendFileOperation::performOperation()
{
    if (arguments().count() != 2) {
        setInvalidArgumentsError(tr("exactly 2"));
        return false;
    }
    QFile file(editedFile(arguments().first()));
    if (!openFileForEdit(this, &file, QIODevice::WriteOnly | QIODevice::Append)) {
        setError(UserDefinedError, tr("Could not open file '%1' for writing: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    const QByteArray text = arguments().at(1).toLocal8Bit();
    // The length compared is that of the encoded bytes, not of the QString. flush() empties Qt's
    // buffer here, where a failure can still be reported.
    if (file.write(text) != text.size() || !file.flush()) {
        setError(UserDefinedError, tr("Could not write to file %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    file.close();
    return true;
}

bool AppendFileOperation::undoOperation()
{
    // QT_TRANSLATE_NOOP only marks the texts for extraction; the array holds them untranslated.
    static const EditUndoTexts texts = {
        QT_TRANSLATE_NOOP("UpdateOperation", "Cannot find backup file for %1."),
        QT_TRANSLATE_NOOP("UpdateOperation", "Could not restore backup file for %1."),
        QT_TRANSLATE_NOOP("UpdateOperation", "Could not restore backup file for %1: %2")
    };
    return undoFileEdit(this, texts);
}

} // namespace WrenUpdater
