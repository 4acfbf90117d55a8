/*
 * Renames a source to a target and can reverse it. A file in the way is first given a temporary
 * name, which stays among the operation's values until that file is back in place. Perform tries
 * to put it back itself when moving the source fails; undo does so once the target path is free.
 */
#include "simplemovefileoperation.h"

#include "error.h"
#include "fileutils.h"
#include "pathkinds.h"

#include <QFile>
#include <QFileInfo>

namespace Vireo {

namespace {

const QString ReplacedTargetKey = QStringLiteral("backupOfReplacedTarget");

} // namespace

SimpleMoveFileOperation::SimpleMoveFileOperation()
{
    setName(QStringLiteral("SimpleMoveFile"));
}

bool SimpleMoveFileOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() != 2) {
        setInvalidArgumentsError(tr("exactly 2"));
        return false;
    }
    const QString &source = args.at(0);
    const QString &target = args.at(1);
    if (source.isEmpty() || target.isEmpty()) {
        setError(UserDefinedError, tr("None of the arguments can be empty: source '%1', target '%2'.")
            .arg(source, target));
        return false;
    }

    // A record left from an earlier run would make undo put back the wrong file.
    clearValue(ReplacedTargetKey);
    QString replaced;
    if (isPresent(target)) {
        // A folder at the target is never replaced, as before.
        if (isFolder(target)) {
            setError(UserDefinedError, tr("Can not move source '%1' to target '%2', because target exists and "
                "is not removable.").arg(source, target));
            return false;
        }
        // A failure to find a name leaves replaced empty, which the next check reports like a
        // failed rename.
        try {
            replaced = generateTemporaryFileName(target);
        } catch (const Vireo::Error &) {
        }
        if (replaced.isEmpty() || !QFile::rename(target, replaced)) {
            setError(UserDefinedError, tr("Can not move source '%1' to target '%2', because target exists and "
                "is not removable.").arg(source, target));
            return false;
        }
        // Stored before the source moves, so that undo still knows the file if putting it back
        // below fails.
        setValue(ReplacedTargetKey, replaced);
    }

    QFile file(source);
    // QFile::rename refuses to overwrite, which is why an existing target had to be moved aside.
    if (!file.rename(target)) {
        setError(UserDefinedError, tr("Can not move source '%1' to target '%2': %3")
            .arg(source, target, file.errorString()));
        if (!replaced.isEmpty() && QFile::rename(replaced, target))
            clearValue(ReplacedTargetKey);
        return false;
    }
    emit outputTextChanged(tr("Move '%1' to '%2'.").arg(source, target));
    return true;
}

bool SimpleMoveFileOperation::undoOperation()
{
    const QStringList args = arguments();
    const QString source = args.value(0);
    const QString target = args.value(1);
    // This has to come first, as it frees the target path for the file that was moved aside.
    QFile::rename(target, source);
    emit outputTextChanged(tr("Move '%1' to '%2'.").arg(target, source));

    // If something still sits at the target, the moved-aside file and its record stay as they are.
    const QString replaced = value(ReplacedTargetKey).toString();
    if (!replaced.isEmpty() && isPresent(replaced) && !isPresent(target) && QFile::rename(replaced, target))
        clearValue(ReplacedTargetKey);
    return true;
}

} // namespace Vireo
