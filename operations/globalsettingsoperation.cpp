#include "globalsettingsoperation.h"

#include "packagemanagercore.h"
#include "pathkinds.h"
#include "plainfilename.h"
#include "qsettingswrapper.h"
#include "registrypath.h"
#include "settingsfilesupport.h"
#include "xdgfolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Vireo {

namespace {

const QString OldValueKey = QStringLiteral("oldvalue");
// The organisation's folder and the settings file, when perform made them.
const QString CreatedFolderKey = QStringLiteral("createdfolder");
const QString CreatedFileKey = QStringLiteral("createdfile");

bool isForAllUsers(const Operation &operation)
{
    const PackageManagerCore *core = operation.value(QStringLiteral("installer")).value<PackageManagerCore *>();
    return core && core->value(QStringLiteral("AllUsers")) == QLatin1String("true");
}

} // namespace

GlobalSettingsOperation::GlobalSettingsOperation()
{
    setName(QStringLiteral("GlobalConfig"));
}

// The organisation and application form is the file QSettings reads for
// them on Linux; the 3-argument form names a registry path or a file.
bool GlobalSettingsOperation::parseArguments(Target *target)
{
    const QStringList args = arguments();
    switch (args.count()) {
    case 3:
        target->path = args.at(0);
        target->key = args.at(1);
        target->value = args.at(2);
        target->isFile = !Platform::RegistryPath::looksLikeRegistryPath(target->path);
        return true;
    case 4: {
        // Each becomes one name in the configuration folder.
        if (!isPlainFileName(args.at(0)) || !isPlainFileName(args.at(1))) {
            setError(InvalidArguments, tr("The organization %1 and the application %2 must be plain names.")
                .arg(args.at(0), args.at(1)));
            return false;
        }
        const QString folder = isForAllUsers(*this) ? Platform::systemConfigFolder() : Platform::userConfigFolder();
        target->organizationFolder = folder + QLatin1Char('/') + args.at(0);
        target->path = target->organizationFolder + QLatin1Char('/') + args.at(1) + QLatin1String(".conf");
        target->key = args.at(2);
        target->value = args.at(3);
        target->isFile = true;
        return true;
    }
    default:
        setInvalidArgumentsError(tr("3 or 4"));
        return false;
    }
}

std::unique_ptr<QSettingsWrapper> GlobalSettingsOperation::Target::open() const
{
    return std::make_unique<QSettingsWrapper>(path, isFile ? QSettings::IniFormat : QSettings::NativeFormat);
}

bool GlobalSettingsOperation::performOperation()
{
    Target target;
    if (!parseArguments(&target))
        return false;
    if (target.isFile && !isSettingsFilePath(target.path)) {
        setError(UserDefinedError, tr("The settings file %1 is no file.").arg(target.path));
        return false;
    }
    // Read before anything can fail: a rollback's undo of a failed perform
    // must know what to put back.
    {
        const std::unique_ptr<QSettingsWrapper> settings = target.open();
        setValue(OldValueKey, settings->value(target.key));
    }
    QString errorText;
    if (target.isFile && !keepsEveryLine(target.path, &errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    if (!target.organizationFolder.isEmpty()) {
        if (!isPresent(target.organizationFolder)) {
            if (!makeFolder(target.organizationFolder)) {
                setError(UserDefinedError, tr("Settings are not writable"));
                return false;
            }
            setValue(CreatedFolderKey, true);
        }
        if (!isPresent(target.path))
            setValue(CreatedFileKey, true);
    }
    const std::unique_ptr<QSettingsWrapper> settings = target.open();
    if (!settings->isWritable()) {
        setError(UserDefinedError, tr("Settings are not writable"));
        return false;
    }
    settings->setValue(target.key, target.value);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Failed to write settings"));
        return false;
    }
    return true;
}

// Takes the value back where the key still holds what perform wrote.
bool GlobalSettingsOperation::undoIn(QSettingsWrapper *settings, const Target &target)
{
    const QVariant current = settings->value(target.key);
    if (current != QVariant(target.value))
        return false;
    const QVariant oldValue = value(OldValueKey);
    if (current == oldValue)
        return true;
    if (oldValue.isNull())
        settings->remove(target.key);
    else
        settings->setValue(target.key, oldValue);
    settings->sync();
    return true;
}

bool GlobalSettingsOperation::undoOperation()
{
    Target target;
    if (!parseArguments(&target))
        return false;
    if (target.isFile && !isSettingsFilePath(target.path))
        return true;
    // Written, such a file would lose lines; perform never wrote it.
    QString errorText;
    if (target.isFile && !keepsEveryLine(target.path, &errorText)) {
        qWarning().noquote() << errorText;
        return true;
    }
    bool undone = false;
    bool empty = false;
    {
        const std::unique_ptr<QSettingsWrapper> settings = target.open();
        undone = undoIn(settings.get(), target);
        empty = settings->allKeys().isEmpty();
    }
    if (target.organizationFolder.isEmpty())
        return true;
    if (!undone) {
        // An older installation wrote this form into the registry store.
        const QStringList args = arguments();
        QSettingsWrapper store(args.at(0), args.at(1));
        undoIn(&store, target);
        return true;
    }
    // A file and a folder that perform made go again once nothing is left in them.
    if (empty && value(CreatedFileKey).toBool() && QFile::remove(target.path) && value(CreatedFolderKey).toBool())
        removeEmptyFolder(target.organizationFolder);
    return true;
}

} // namespace Vireo
