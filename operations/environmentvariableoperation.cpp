/*
 * Sets one variable and records in the operation's own values what is needed to take it back. A
 * persistent variable goes first into the environment.d file and then into the registry store; one
 * that is not persistent goes only into the shared EnvironmentOverrides table. Undo reads the same
 * arguments to pick the same place, and compares the present value with the one perform set before
 * it changes anything. The stored values are the only link between the two, so their keys and
 * their meaning when absent must match on both sides.
 */
#include "environmentvariableoperation.h"

#include "environmentchange.h"
#include "environmentfile.h"
#include "environmentoverrides.h"
#include "packagemanagercore.h"
#include "pathkinds.h"
#include "plainfilename.h"
#include "qsettingswrapper.h"
#include "xdgfolders.h"

#include <QDebug>
#include <QDir>
#include <QProcessEnvironment>

namespace Vireo {

namespace {

// Absent when the variable was not defined before: undo then removes it
// instead of leaving it defined as empty.
const QString OldValueKey = QStringLiteral("oldvalue");

// The environment.d file perform wrote to, the line of the variable it
// replaced there, whether it made the file, and the folders it made for it.
const QString EnvironmentFileKey = QStringLiteral("environmentfile");
// Absent when the file had no line for the variable; undo then removes the line instead of
// replacing it.
const QString OldLineKey = QStringLiteral("oldenvironmentline");
// Decides in undo whether a file left empty is deleted or kept.
const QString CreatedFileKey = QStringLiteral("createdenvironmentfile");
const QString CreatedFolderKey = QStringLiteral("createdenvironmentfolder");

const QString UserEnvironmentKey = QStringLiteral("HKEY_CURRENT_USER\\Environment");
const QString SystemEnvironmentKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

} // namespace

EnvironmentVariableOperation::EnvironmentVariableOperation()
{
    setName(QStringLiteral("EnvironmentVariable"));
}

bool EnvironmentVariableOperation::hasValidArgumentCount()
{
    const int count = arguments().count();
    if (count >= 2 && count <= 4)
        return true;
    setInvalidArgumentsError(tr("2 to 4"));
    return false;
}

// Two arguments mean persistent. A third one must be exactly "true" to keep it so: "True" or "1"
// limits the variable to this installer.
bool EnvironmentVariableOperation::isPersistent() const
{
    const QStringList args = arguments();
    return args.count() < 3 || args.at(2) == QLatin1String("true");
}

// Must choose by the same test as isSystemWide, or the file and the registry copy would end up in
// different scopes.
QString EnvironmentVariableOperation::registryKey() const
{
    const QStringList args = arguments();
    return args.count() > 3 && args.at(3) == QLatin1String("true") ? SystemEnvironmentKey : UserEnvironmentKey;
}

bool EnvironmentVariableOperation::isSystemWide() const
{
    const QStringList args = arguments();
    return args.count() > 3 && args.at(3) == QLatin1String("true");
}

// ~/.config/environment.d/<product>.conf, /etc/environment.d/<product>.conf
// system-wide; empty, with the error set, for a product name that is no
// plain file name.
QString EnvironmentVariableOperation::environmentFilePath()
{
    // Without a core, or with an empty product name, the fixed name below is used, so the path
    // never ends in a bare ".conf".
    const PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    QString product = core ? core->value(QStringLiteral("ProductName")) : QString();
    if (product.isEmpty())
        product = QStringLiteral("orlo");
    // The name becomes part of a path, so it is checked before it is joined to the folder.
    if (!isPlainFileName(product)) {
        setError(InvalidArguments, tr("The product name %1 cannot name an environment file.").arg(product));
        return QString();
    }
    const QString folder = isSystemWide() ? Platform::systemEnvironmentFolder() : Platform::userEnvironmentFolder();
    return folder + QLatin1Char('/') + product + QLatin1String(".conf");
}

// Does the file half of a persistent perform. The undo values are stored only once the save has
// succeeded, so a failure on the way leaves them as they were.
bool EnvironmentVariableOperation::writeEnvironmentFile(const QString &name, const QString &newValue)
{
    const QString path = environmentFilePath();
    if (path.isEmpty())
        return false;
    const QString folder = QFileInfo(path).path();
    // Asked before makeFolder, since afterwards nothing would be missing and undo could not tell
    // which folders to take back.
    const QStringList createdFolders = missingFolders(folder);
    const bool folderExisted = createdFolders.isEmpty();
    if (!folderExisted && !makeFolder(folder)) {
        setError(UserDefinedError, tr("Could not create the folder %1.").arg(folder));
        return false;
    }
    EnvironmentFile file(path);
    QString errorText;
    if (!file.load(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    // Has to be read before setLine overwrites it.
    const QByteArray oldLine = file.line(name);
    file.setLine(name, EnvironmentFile::lineFor(name, newValue));
    if (!file.save(&errorText, false)) {
        setError(UserDefinedError, errorText);
        // Only the folders made above are taken back, and only when empty.
        for (const QString &created : qAsConst(createdFolders))
            removeEmptyFolder(created);
        return false;
    }
    setValue(EnvironmentFileKey, path);
    // A line that was found holds at least "NAME=", so an empty result can only mean there was
    // none.
    if (!oldLine.isEmpty())
        setValue(OldLineKey, oldLine);
    else
        clearValue(OldLineKey);
    // existed() still tells the state at load time; saving the file does not change it.
    setValue(CreatedFileKey, !file.existed());
    setValue(CreatedFolderKey, createdFolders);
    return true;
}

bool EnvironmentVariableOperation::performOperation()
{
    if (!hasValidArgumentCount())
        return false;
    const QString name = arguments().at(0);
    const QString newValue = arguments().at(1);

    if (!isPersistent()) {
        EnvironmentOverrides &overrides = EnvironmentOverrides::instance();
        // The table knows only overrides, so the process environment is asked too. A variable
        // defined as empty counts as defined.
        const bool defined = overrides.contains(name) || QProcessEnvironment::systemEnvironment().contains(name);
        if (defined)
            setValue(OldValueKey, overrides.value(name));
        else
            clearValue(OldValueKey);
        overrides.setValue(name, newValue);
        return true;
    }

    // Checked before the first write, so a refused variable leaves both file and registry
    // untouched. Overrides skip this check because they are never written as a line.
    if (!EnvironmentFile::isStorable(name, newValue)) {
        setError(InvalidArguments, tr("The variable %1 cannot be stored: a name is letters, digits and \"_\", and "
            "a value is one line.").arg(name));
        return false;
    }
    // What the user's session reads; the store keeps a copy for scripts.
    if (!writeEnvironmentFile(name, newValue))
        return false;

    const QString key = registryKey();
    QSettingsWrapper registry(key, QSettings::NativeFormat);
    if (!registry.isWritable()) {
        setError(UserDefinedError, tr("Registry path %1 is not writable").arg(key));
        return false;
    }
    // Both are read before setValue replaces the old value.
    const bool defined = registry.contains(name);
    const QString oldValue = registry.value(name).toString();
    registry.setValue(name, newValue);
    // Writes the change out now, so that the status below covers it.
    registry.sync();
    if (registry.status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Could not write to registry path %1").arg(key));
        return false;
    }

    // A failed broadcast is only logged: the variable is already stored, so the step still
    // succeeds.
    if (!Platform::broadcastEnvironmentChange())
        qWarning() << "Failed to broadcast the WM_SETTINGCHANGE message.";

    if (defined)
        setValue(OldValueKey, oldValue);
    else
        clearValue(OldValueKey);
    return true;
}

bool EnvironmentVariableOperation::undoOperation()
{
    if (!hasValidArgumentCount())
        return false;
    const QString name = arguments().at(0);
    const QString setValueText = arguments().at(1);
    // Presence of the key decides, not its text: an old value that was empty is set again as
    // empty.
    const bool restore = hasValue(OldValueKey);
    const QString oldValue = value(OldValueKey).toString();

    if (!isPersistent()) {
        EnvironmentOverrides &overrides = EnvironmentOverrides::instance();
        if (overrides.value(name) != setValueText)
            return false;
        if (restore)
            overrides.setValue(name, oldValue);
        else
            overrides.remove(name);
        return true;
    }

    const QString key = registryKey();
    QSettingsWrapper registry(key, QSettings::NativeFormat);
    // An installation made before the file was written has none to undo.
    const QString path = value(EnvironmentFileKey).toString();
    EnvironmentFile file(path);
    QString errorText;
    const bool withFile = !path.isEmpty();
    if (withFile && !file.load(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    // Both copies must still hold what perform set, and this is tested before either is changed.
    // If perform set A=1 and the file now says A=2, the undo stops here and leaves file and
    // registry alone.
    if (registry.value(name).toString() != setValueText
        || (withFile && file.line(name) != EnvironmentFile::lineFor(name, setValueText))) {
        // Someone changed it since: theirs stays.
        setError(UserDefinedError, QStringLiteral(""));
        return false;
    }
    if (withFile) {
        // With no old line stored the array is empty, which makes setLine remove the variable's
        // line.
        file.setLine(name, value(OldLineKey).toByteArray());
        // A file that was there before stays, even when it is empty now.
        if (!file.save(&errorText, value(CreatedFileKey).toBool())) {
            setError(UserDefinedError, errorText);
            return false;
        }
        // The folders can go only after the file has; lines of other variables keep both in place.
        if (file.isEmpty()) {
            const QStringList createdFolders = value(CreatedFolderKey).toStringList();
            for (const QString &created : createdFolders) {
                // The first folder that cannot be removed ends the loop, and the rest of the list
                // stays.
                if (!removeEmptyFolder(created))
                    break;
            }
        }
    }
    if (!registry.isWritable()) {
        setError(UserDefinedError, tr("Registry path %1 is not writable").arg(key));
        return false;
    }
    if (restore)
        registry.setValue(name, oldValue);
    else
        registry.remove(name);
    registry.sync();
    if (registry.status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Could not write to registry path %1").arg(key));
        return false;
    }
    return true;
}

} // namespace Vireo
