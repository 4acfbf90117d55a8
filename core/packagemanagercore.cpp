#include "packagemanagercore.h"

#include "adminauthorization.h"
#include "error.h"
#include "fsengineclienthandler.h"
#include "packagemanagercore_p.h"
#include "repository.h"
#include "settings.h"
#include "verbose.h"
#include "verbosewriter.h"
#include "volumeinfo.h"
#include "wrenjob.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace Vireo {

namespace {

bool s_noForceInstallation = false;
bool s_virtualComponentsVisible = false;
bool s_createLocalRepositoryFromBinary = false;

// Function statics: made once, by whichever thread comes first, and destroyed
// at exit.
QMutex &fontMutex()
{
    static QMutex mutex;
    return mutex;
}

QFont *s_virtualComponentsFont = nullptr;

QSet<Repository> repositoriesFromUserInput(const QStringList &repositories)
{
    QSet<Repository> result;
    for (const QString &repository : repositories)
        result.insert(Repository::fromUserInput(repository));
    return result;
}

} // namespace

PackageManagerCore::PackageManagerCore(qint64 magicMarker,
                                       const QList<WrenUpdater::UpdateOperation *> &performedOperations)
    : d(new PackageManagerCorePrivate(this, magicMarker, performedOperations))
{
    qRegisterMetaType<Status>("Vireo::PackageManagerCore::Status");
    qRegisterMetaType<WizardPage>("Vireo::PackageManagerCore::WizardPage");
    d->initialize(QHash<QString, QString>());
}

PackageManagerCore::~PackageManagerCore()
{
    // An uninstaller leaves nothing behind, and a canceled installation has no
    // target to write into.
    if (!isUninstaller() && !(isInstaller() && status() == Canceled)) {
        const QString logFileName = value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt"));
        const QDir target(value(QStringLiteral("TargetDir")));
        VerboseWriter::instance()->setOutputStream(QFileInfo(target, logFileName).absoluteFilePath());
    }
    delete d;

    QMutexLocker locker(&fontMutex());
    delete s_virtualComponentsFont;
    s_virtualComponentsFont = nullptr;
}

QMutex &PackageManagerCore::componentModelMutex()
{
    static QMutex mutex;
    return mutex;
}

void PackageManagerCore::reset(const QHash<QString, QString> &params)
{
    d->completeUninstall = false;
    d->toolRestartRequired = false;
    // Directly, without a signal: the wizard starts over, nothing has happened.
    d->status = Unfinished;
    d->replacementBaseBinary = QString();
    d->initialize(params);
}

int PackageManagerCore::status() const
{
    return d->status;
}

QString PackageManagerCore::error() const
{
    return d->errorText;
}

bool PackageManagerCore::endedSuccessfully() const
{
    return status() == Success || d->maintenanceToolPending;
}

void PackageManagerCore::setCanceled()
{
    if (d->repositoriesJob)
        d->repositoriesJob->cancel();
    d->setStatus(Canceled);
}

void PackageManagerCore::interrupt()
{
    setCanceled();
    emit installationInterrupted();
}

Settings &PackageManagerCore::settings() const
{
    return d->coreData.settings();
}

bool PackageManagerCore::requiresToolRestart() const
{
    return d->toolRestartRequired;
}

void PackageManagerCore::setRequiresToolRestart(bool required)
{
    d->toolRestartRequired = required;
}

bool PackageManagerCore::testChecksum() const
{
    return d->checksumTestEnabled;
}

void PackageManagerCore::setTestChecksum(bool test)
{
    d->checksumTestEnabled = test;
}

void PackageManagerCore::setCompleteUninstallation(bool complete)
{
    d->completeUninstall = complete;
}

QObject *PackageManagerCore::guiObject() const
{
    return d->guiObject;
}

void PackageManagerCore::setGuiObject(QObject *gui)
{
    if (gui == d->guiObject)
        return;
    d->guiObject = gui;
    emit guiObjectChanged(gui);
}

void PackageManagerCore::setVerbose(bool verbose)
{
    Vireo::setVerbose(verbose);
}

void PackageManagerCore::writeMaintenanceConfigFiles()
{
    d->writeMaintenanceConfigFiles();
}

bool PackageManagerCore::noForceInstallation()
{
    return s_noForceInstallation;
}

void PackageManagerCore::setNoForceInstallation(bool value)
{
    s_noForceInstallation = value;
}

bool PackageManagerCore::virtualComponentsVisible()
{
    return s_virtualComponentsVisible;
}

void PackageManagerCore::setVirtualComponentsVisible(bool visible)
{
    s_virtualComponentsVisible = visible;
}

bool PackageManagerCore::createLocalRepositoryFromBinary()
{
    return s_createLocalRepositoryFromBinary;
}

void PackageManagerCore::setCreateLocalRepositoryFromBinary(bool create)
{
    s_createLocalRepositoryFromBinary = create;
}

QFont PackageManagerCore::virtualComponentsFont()
{
    QMutexLocker locker(&fontMutex());
    if (!s_virtualComponentsFont)
        s_virtualComponentsFont = new QFont;
    return *s_virtualComponentsFont;
}

void PackageManagerCore::setVirtualComponentsFont(const QFont &font)
{
    QMutexLocker locker(&fontMutex());
    delete s_virtualComponentsFont;
    s_virtualComponentsFont = new QFont(font);
}

void PackageManagerCore::setDependsOnLocalInstallerBinary()
{
    d->usesLocalInstallerBinary = true;
}

bool PackageManagerCore::localInstallerBinaryUsed()
{
    return WrenUpdater::isOnLocalDrive(PackageManagerCorePrivate::runningExecutablePath());
}

void PackageManagerCore::setKeelsonBinary(const QString &path)
{
    d->replacementBaseBinary = path;
}

bool PackageManagerCore::containsValue(const QString &key) const
{
    return d->coreData.contains(key);
}

void PackageManagerCore::setValue(const QString &key, const QString &value)
{
    const QString replaced = replaceVariables(value);
    if (d->coreData.setValue(key, replaced))
        emit valueChanged(key, replaced);
}

QString PackageManagerCore::value(const QString &key, const QString &defaultValue) const
{
    return d->coreData.value(key, defaultValue).toString();
}

QString PackageManagerCore::replaceVariables(const QString &text) const
{
    return d->replaceVariables(text);
}

QStringList PackageManagerCore::replaceVariables(const QStringList &texts) const
{
    QStringList result;
    result.reserve(texts.size());
    for (const QString &text : texts)
        result.append(d->replaceVariables(text));
    return result;
}

bool PackageManagerCore::sharedFlag(const QString &key) const
{
    return d->sharedFlags.value(key, false);
}

void PackageManagerCore::setSharedFlag(const QString &key, bool value)
{
    d->sharedFlags.insert(key, value);
}

void PackageManagerCore::addUserRepositories(const QStringList &repositories)
{
    settings().addUserRepositories(repositoriesFromUserInput(repositories));
}

void PackageManagerCore::setTemporaryRepositories(const QStringList &repositories, bool replace)
{
    settings().setTemporaryRepositories(repositoriesFromUserInput(repositories), replace);
}

bool PackageManagerCore::isInstaller() const
{
    return d->isInstaller();
}

bool PackageManagerCore::isOfflineOnly() const
{
    return d->isOfflineOnly();
}

void PackageManagerCore::setUninstaller()
{
    d->magicMarker = MagicUninstallerMarker;
}

bool PackageManagerCore::isUninstaller() const
{
    return d->isUninstaller();
}

void PackageManagerCore::setUpdater()
{
    d->magicMarker = MagicUpdaterMarker;
}

bool PackageManagerCore::isUpdater() const
{
    return d->isUpdater();
}

void PackageManagerCore::setPackageManager()
{
    d->magicMarker = MagicPackageManagerMarker;
}

bool PackageManagerCore::isPackageManager() const
{
    return d->isPackageManager();
}

bool PackageManagerCore::gainAdminRights()
{
    if (AdminAuthorization::hasAdminRights())
        return true;
    d->fileEngineClient->setActive(true);
    if (!d->fileEngineClient->isActive())
        throw Error(tr("Error while elevating access rights."));
    return true;
}

void PackageManagerCore::dropAdminRights()
{
    d->fileEngineClient->setActive(false);
}

} // namespace Vireo
