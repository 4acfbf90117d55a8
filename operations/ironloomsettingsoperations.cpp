/*
 * Edits the settings file that the installer core names: one operation sets a key in a group, the
 * other adds a text to an array unless it is there already. Both get the path from one shared
 * check, where an empty path means that the error is set, and then hand the actual change as a
 * lambda to the settings file helpers. What undo needs is kept in the operation's values: the
 * former value, a mark that an array entry was added, and a mark that the file was new. That last
 * mark has to be set before the edit, which may create the file.
 */
#include "ironloomsettingsoperations.h"

#include "packagemanagercore.h"
#include "qsettingswrapper.h"
#include "settingsfilesupport.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace Vireo {

namespace {

const QString SettingsFileKey = QStringLiteral("IronloomInstallerSettingsFile");
// Its presence is what counts: without it, undo of the array operation has nothing to take back.
const QString ArrayValueSetKey = QStringLiteral("ArrayValueSet");
const QString OldValueKey = QStringLiteral("oldvalue");
// Undo removes a file that perform made once nothing is left in it.
const QString CreatedFileKey = QStringLiteral("createdfile");

// Must run before the edit. QFileInfo::exists follows links and is false for a dangling one, so
// the link test keeps such a link from counting as a file that perform made.
void noteCreatedFile(Operation *operation, const QString &path)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        operation->setValue(CreatedFileKey, true);
}

// Null when the operation carries no "installer" value, so callers test the result.
PackageManagerCore *coreOf(const Operation &operation)
{
    return operation.value(QStringLiteral("installer")).value<PackageManagerCore *>();
}

// Undo finds the file under the target folder when the value is gone.
QString undoSettingsFile(const PackageManagerCore &core)
{
    // With "/opt/x" as TargetDir the fallback is
    // "/opt/x/Ironloom/share/ironloom/Fenwick/Ironloom.ini". The result is therefore never empty,
    // and undo does not fail for want of the value.
    const QString file = core.value(SettingsFileKey);
    if (!file.isEmpty())
        return file;
    return QStringLiteral("%1/Ironloom/share/ironloom/Fenwick/Ironloom.ini").arg(core.value(QStringLiteral("TargetDir")));
}

void warnIgnoredRootPath(const QString &rootPath, const QString &operationName)
{
    if (rootPath.isEmpty())
        return;
    qWarning().noquote() << QString::fromLatin1("Because of internal changes the first argument '%1' on '%2' "
        "operation is just ignored, please be aware of that.").arg(rootPath, operationName);
}

// QSettings' array form: "<array>/size" and "<array>/<index from 1>/<key>".
QStringList readArray(const QSettingsWrapper &settings, const QString &array, const QString &key)
{
    QStringList texts;
    // A missing size reads as 0 and gives an empty list. An index without the key still adds an
    // empty text, so that position i in the list stays index i + 1 in the file.
    const int size = settings.value(array + QLatin1String("/size")).toInt();
    for (int i = 1; i <= size; ++i)
        texts << settings.value(QStringLiteral("%1/%2/%3").arg(array).arg(i).arg(key)).toString();
    return texts;
}

void writeArray(QSettingsWrapper &settings, const QString &array, const QString &key, const QStringList &texts)
{
    // Read before the size is overwritten below, as it tells how many old entries may have to go.
    const int oldSize = settings.value(array + QLatin1String("/size")).toInt();
    for (int i = 0; i < texts.size(); ++i)
        settings.setValue(QStringLiteral("%1/%2/%3").arg(array).arg(i + 1).arg(key), texts.at(i));
    // Clears the key beyond the new end. Going from 3 texts to 2 rewrites the indexes 1 and 2,
    // removes "<array>/3/<key>" and stores 2 as the size.
    for (int i = texts.size() + 1; i <= oldSize; ++i)
        settings.remove(QStringLiteral("%1/%2/%3").arg(array).arg(i).arg(key));
    settings.setValue(array + QLatin1String("/size"), texts.size());
}

// The checks both operations make before they edit: the argument count, the
// core and, when performing, the file the core names. The texts differ in
// their quoting from one operation and step to the other.
struct Checks
{
    const char *usage;
    const char *missingCore;
    const char *missingFile;
};

// QT_TRANSLATE_NOOP only marks the texts for translation; they are translated in
// checkedSettingsFile when an error is set.
const Checks SetValueChecks = {
    " (rootInstallPath, group, key, value)",
    QT_TRANSLATE_NOOP("UpdateOperation", "Needed installer object in \"%1\" operation is empty."),
    QT_TRANSLATE_NOOP("UpdateOperation", "There is no value set for '%1' on the installer object.")
};

const Checks AddArrayValueChecks = {
    " (group, arrayname, key, value)",
    QT_TRANSLATE_NOOP("UpdateOperation", "Needed installer object in %1 operation is empty."),
    QT_TRANSLATE_NOOP("UpdateOperation", "There is no value set for %1 on the installer object.")
};

// The settings file to edit, empty (with the operation's error set) when a
// check fails. Undo falls back to the file below the target folder.
QString checkedSettingsFile(Operation *operation, const Checks &checks, bool undo, const char *missingCore = nullptr)
{
    // QString::arg fills the lowest placeholder left: the name goes to %0, the count to %1, and
    // the last call fills %2 and %3 together.
    if (operation->arguments().count() != 4) {
        operation->setError(Operation::InvalidArguments, Operation::tr("Invalid arguments in %0: %1 arguments given, "
            "%2 expected%3.").arg(operation->name()).arg(operation->arguments().count())
            .arg(Operation::tr("exactly 4"), QLatin1String(checks.usage)));
        return QString();
    }
    const PackageManagerCore *core = coreOf(*operation);
    if (!core) {
        // The caller's own text wins over the one in the checks, which lets undo word the same
        // error differently.
        operation->setError(Operation::UserDefinedError,
            Operation::tr(missingCore ? missingCore : checks.missingCore).arg(operation->name()));
        return QString();
    }
    if (undo)
        return undoSettingsFile(*core);
    const QString path = core->value(SettingsFileKey);
    // The empty path is returned all the same, as the sign of failure.
    if (path.isEmpty())
        operation->setError(Operation::UserDefinedError, Operation::tr(checks.missingFile).arg(SettingsFileKey));
    return path;
}

} // namespace

SetIronloomValueOperation::SetIronloomValueOperation()
{
    setName(QStringLiteral("SetIronloomValue"));
}

// The arguments are an ignored root path, the group, the key and the text.
bool SetIronloomValueOperation::performOperation()
{
    const QString path = checkedSettingsFile(this, SetValueChecks, false);
    if (path.isEmpty())
        return false;
    const QStringList args = arguments();
    warnIgnoredRootPath(args.at(0), name());
    noteCreatedFile(this, path);
    return editSettingsFile(this, path, args.at(1), [&](QSettingsWrapper &settings) {
        const QString &key = args.at(2);
        const QString &text = args.at(3);
        const QVariant previous = settings.value(key);
        // No valid value means that the key was not there. The stored old value is then cleared,
        // and its absence tells undo to remove the key instead of setting it.
        if (previous.isValid())
            setValue(OldValueKey, previous);
        else
            clearValue(OldValueKey);
        // A comma turns the text into a list, without the blanks around commas and without empty
        // parts: "a , b,,c" is stored as "a", "b", "c". A text without a comma is stored
        // unchanged.
        if (text.contains(QLatin1Char(','))) {
            static const QRegularExpression separator(QStringLiteral("\\s*,\\s*"));
            settings.setValue(key, text.split(separator, Qt::SkipEmptyParts));
        } else {
            settings.setValue(key, text);
        }
    });
}

bool SetIronloomValueOperation::undoOperation()
{
    const QString path = checkedSettingsFile(this, SetValueChecks, true,
        QT_TRANSLATE_NOOP("UpdateOperation", "Needed installer object in '%1' operation is empty."));
    if (path.isEmpty())
        return false;
    const QStringList args = arguments();
    warnIgnoredRootPath(args.at(0), name());
    return undoSettingsFileEdit(this, path, args.at(1), [&](QSettingsWrapper &settings) {
        if (hasValue(OldValueKey))
            settings.setValue(args.at(2), value(OldValueKey));
        else
            settings.remove(args.at(2));
    }, CreatedFileKey);
}

AddIronloomArrayValueOperation::AddIronloomArrayValueOperation()
{
    setName(QStringLiteral("AddIronloomArrayValue"));
}

// A text that the array already holds leaves the array as it is and sets no mark, so undo will not
// take away an entry that was there before.
bool AddIronloomArrayValueOperation::performOperation()
{
    const QString path = checkedSettingsFile(this, AddArrayValueChecks, false);
    if (path.isEmpty())
        return false;
    const QStringList args = arguments();
    bool added = false;
    noteCreatedFile(this, path);
    const bool written = editSettingsFile(this, path, args.at(0), [&](QSettingsWrapper &settings) {
        QStringList texts = readArray(settings, args.at(1), args.at(2));
        if (texts.contains(args.at(3)))
            return;
        // Appending to an array of 2 writes index 3 and the size 3; the entries before it are
        // written again with the same texts.
        writeArray(settings, args.at(1), args.at(2), texts << args.at(3));
        added = true;
    });
    // Set only once the edit as a whole has succeeded, since the lambda can have run and the edit
    // still fail.
    if (written && added)
        setValue(ArrayValueSetKey, true);
    return written;
}

bool AddIronloomArrayValueOperation::undoOperation()
{
    // Comes before the checks, so an operation that added nothing succeeds here even without a
    // core.
    if (!hasValue(ArrayValueSetKey))
        return true;
    const QString path = checkedSettingsFile(this, AddArrayValueChecks, true);
    if (path.isEmpty())
        return false;
    const QStringList args = arguments();
    return undoSettingsFileEdit(this, path, args.at(0), [&](QSettingsWrapper &settings) {
        QStringList texts = readArray(settings, args.at(1), args.at(2));
        // Later entries move up: "a", "x", "b" without "x" is written back as "a", "b" at the
        // indexes 1 and 2, and writeArray drops the key at index 3.
        texts.removeAll(args.at(3));
        // An array that perform began in a file it made goes whole.
        if (texts.isEmpty() && value(CreatedFileKey).toBool())
            settings.remove(args.at(1));
        else
            writeArray(settings, args.at(1), args.at(2), texts);
    }, CreatedFileKey);
}

} // namespace Vireo
