/*
 * Holds the working state behind PackageManagerCore: the variables and settings, the component
 * lists of both modes, the recorded operations and the script engines. initialize() fills the
 * variables, lets a maintenance tool lay its stored configuration over them, and then points the
 * updater library at the package record in the target folder. Later calls look up components by
 * name through a cached index, read the installed packages, and write the configuration back for
 * the next start of the tool. The mode follows from magicMarker and decides which component lists
 * are in use. Clearing a list deletes its components and drops the index, install list and script
 * engine that refer to them.
 */
#include "packagemanagercore_p.h"
#include "targetrunlock.h"

#include "binaryformatenginehandler.h"
#include "component.h"
#include "componentlookup.h"
#include "componentmodel.h"
#include "configurationinterface.h"
#include "error.h"
#include "executablesuffix.h"
#include "filedownloaderfactory.h"
#include "gainedrights.h"
#include "fsengineclienthandler.h"
#include "getrepositoriesmetainfojob.h"
#include "messageboxserverstartprompt.h"
#include "networksettingsfile.h"
#include "packagemanagerproxyfactory.h"
#include "packagesinfo.h"
#include "progresscoordinator.h"
#include "qsettingswrapper.h"
#include "regularfile.h"
#include "scriptengine.h"
#include "updatefinder.h"
#include "updateoperation.h"
#include "updaterxmlfile.h"
#include "updatesourcesinfo.h"
#include "wrenjob.h"
#include "wrensavefile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <new>

namespace Vireo {

namespace {

// Variables that describe the program to start after an installation; a
// maintenance tool has nothing to start.
bool isRunProgramVariable(const QString &name)
{
    return name == QLatin1String("RunProgram") || name == QLatin1String("RunProgramDescription")
        || name == QLatin1String("RunProgramArguments");
}

} // namespace

// The marker fixes the mode. The operations passed in become this object's own: the destructor
// deletes them, so the caller must not.
PackageManagerCorePrivate::PackageManagerCorePrivate(PackageManagerCore *core, qint64 magicMarker,
                                                     const QList<WrenUpdater::UpdateOperation *> &performedOperations)
    : updaterApplication(new WrenUpdater::ConfigurationInterface)
    , fileEngineClient(&setupFSEngineClientHandler())
    , storedOperations(performedOperations)
    , core(core)
    , magicMarker(magicMarker)
{
    MessageBoxServerStartPrompt::install();
    // The run signals are emitted on this object and passed on to the core, so code that watches
    // the core does not need to know this class.
    connect(this, &PackageManagerCorePrivate::installationStarted, core, &PackageManagerCore::installationStarted);
    connect(this, &PackageManagerCorePrivate::installationFinished, core, &PackageManagerCore::installationFinished);
    connect(this, &PackageManagerCorePrivate::uninstallationStarted, core,
            &PackageManagerCore::uninstallationStarted);
    connect(this, &PackageManagerCorePrivate::uninstallationFinished, core,
            &PackageManagerCore::uninstallationFinished);
}

PackageManagerCorePrivate::~PackageManagerCorePrivate()
{
    // Components go first, while the index, the script engine and the other members that the
    // clearing code touches still exist.
    clearAllComponentLists();
    clearUpdaterComponentLists();
    clearComponentsToInstall();
    // An operation may be in just one of these three lists at this point; one found in two would
    // be deleted twice.
    qDeleteAll(ownedOperations);
    qDeleteAll(storedOperations);
    qDeleteAll(currentRunOperations);
    if (fileEngineClient)
        fileEngineClient->setActive(false);
    delete updateFinder;
    updateFinder = nullptr;
    delete defaultModel;
    delete updaterModel;
}

// May be called again: the variables are rebuilt from params and the kept check states dropped,
// while the metadata job from the first call stays in use.
void PackageManagerCorePrivate::initialize(const QHash<QString, QString> &params)
{
    savedCheckStates.clear();
    coreData = VariableStore(params);
    installListCalculated = false;

    // Has to follow the reset of coreData, which would wipe out what is read here, and to come
    // before the settings and paths below are used.
    if (!isInstaller())
        readMaintenanceConfigFiles(QFileInfo(runningExecutablePath()).absolutePath());

    // Reaches the operations recorded by now. One added to storedOperations later needs its
    // "installer" value set by whoever adds it.
    for (WrenUpdater::UpdateOperation *operation : qAsConst(storedOperations))
        operation->setValue(QStringLiteral("installer"), QVariant::fromValue(core));

    connectStartSignalsToProgress();

    WrenUpdater::FileDownloaderFactory::setProxyFactory(core->proxyFactory());

    updaterApplication.updateSourcesInfo()->setFileName(QString());
    WrenUpdater::PackagesInfo &packagesInfo = *updaterApplication.packagesInfo();
    packagesInfo.setFileName(componentsXmlPath());
    const Settings &settings = coreData.settings();
    // An installer puts its own name and version into the record. The other modes keep what the
    // record says and fill in just what is empty: a record named "A" stays "A" even when the
    // settings say "B".
    if (isInstaller() || packagesInfo.applicationName().isEmpty())
        packagesInfo.setApplicationName(settings.name());
    if (isInstaller() || packagesInfo.applicationVersion().isEmpty())
        packagesInfo.setApplicationVersion(settings.version());

    if (isInstaller()) {
        updaterApplication.addUpdateSource(settings.name(), settings.name(), QString(),
                                           QUrl(QStringLiteral("resource://metadata/")), 0);
        // Comes after adding the source, so that the built-in source does not leave the list
        // marked as modified.
        updaterApplication.updateSourcesInfo()->setModified(false);
    }

    // Made once and kept from deleting itself, so the pointer stays valid after a run. The
    // connection sits inside the block too: made on every call, it would deliver each message
    // several times.
    if (!repositoriesJob) {
        repositoriesJob = new GetRepositoriesMetaInfoJob(core);
        repositoriesJob->setAutoDelete(false);
        connect(repositoriesJob, &WrenJob::infoMessage, this, &PackageManagerCorePrivate::infoMessage);
    }
}

// Qt does not merge equal connections. Without the disconnects, a second initialize() would make
// each start signal reset the progress twice.
void PackageManagerCorePrivate::connectStartSignalsToProgress()
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    disconnect(this, &PackageManagerCorePrivate::installationStarted, progress, &ProgressCoordinator::reset);
    disconnect(this, &PackageManagerCorePrivate::uninstallationStarted, progress, &ProgressCoordinator::reset);
    connect(this, &PackageManagerCorePrivate::installationStarted, progress, &ProgressCoordinator::reset);
    connect(this, &PackageManagerCorePrivate::uninstallationStarted, progress, &ProgressCoordinator::reset);
}

void PackageManagerCorePrivate::setStatus(int newStatus, const QString &error)
{
    // Stored before the comparison and the signal, so receivers of statusChanged() already see the
    // new text. Every call replaces it: setStatus(Failure, "x") followed by setStatus(Failure)
    // leaves the text empty and emits no second signal.
    errorText = error;
    if (!error.isEmpty())
        qDebug().noquote() << error;
    if (status == newStatus)
        return;
    status = newStatus;
    emit core->statusChanged(PackageManagerCore::Status(newStatus));
}

bool PackageManagerCorePrivate::statusCanceledOrFailed() const
{
    return status == PackageManagerCore::Canceled || status == PackageManagerCore::Failure;
}

// Compared anew on each call and not cached, so a change of magicMarker switches at once which
// component lists the other methods use.
bool PackageManagerCorePrivate::isInstaller() const
{
    return magicMarker == MagicInstallerMarker;
}

bool PackageManagerCorePrivate::isUninstaller() const
{
    return magicMarker == MagicUninstallerMarker;
}

bool PackageManagerCorePrivate::isUpdater() const
{
    return magicMarker == MagicUpdaterMarker;
}

bool PackageManagerCorePrivate::isPackageManager() const
{
    return magicMarker == MagicPackageManagerMarker;
}

bool PackageManagerCorePrivate::isOfflineOnly() const
{
    if (!isInstaller())
        return false;
    // Resources of this process, nothing for the elevated server. The
    // compiled-in file wins; an appended installer carries its own beside
    // its config.xml, which is where the packager writes the switch.
    const QString key = QStringLiteral("offlineOnly");
    const QSettings compiledIn(QStringLiteral(":/config/config-internal.ini"), QSettings::IniFormat);
    // Asks whether the key exists, not whether it is true: a compiled-in offlineOnly=false wins
    // over true in the appended file. With the key in neither file the answer is false.
    if (compiledIn.contains(key))
        return compiledIn.value(key).toBool();
    const QSettings appended(QStringLiteral(":/metadata/installer-config/config-internal.ini"), QSettings::IniFormat);
    return appended.value(key, false).toBool();
}

QString PackageManagerCorePrivate::targetDir() const
{
    return core->value(QStringLiteral("TargetDir"));
}

QString PackageManagerCorePrivate::configurationFileName() const
{
    return core->value(QStringLiteral("TargetConfigurationFile"), QStringLiteral("components.xml"));
}

// A relative file name is resolved against the target folder: "/opt/app/" and "components.xml"
// give "/opt/app/components.xml", with the separators of the platform. An absolute
// TargetConfigurationFile is taken as it is, and the target folder then plays no part.
QString PackageManagerCorePrivate::componentsXmlPath() const
{
    const QDir target(QDir::cleanPath(targetDir()));
    return QDir::toNativeSeparators(QDir::cleanPath(target.absoluteFilePath(configurationFileName())));
}

QString PackageManagerCorePrivate::uninstallerPath() const
{
    // Both places are filled by one arg() call. With two chained calls, a target folder such as
    // "/opt/%2" would have its own "%2" replaced as well.
    return QStringLiteral("%1/%2").arg(targetDir(),
                                       coreData.settings().uninstallerName() + Platform::executableSuffix());
}

QString PackageManagerCorePrivate::runningExecutablePath()
{
    return QCoreApplication::applicationFilePath();
}

// The folder is a parameter because reading and writing differ: initialize() reads beside the
// running executable, writeMaintenanceConfigFiles() writes into the target folder.
QString PackageManagerCorePrivate::maintenanceIniPath(const QString &directory) const
{
    return directory + QLatin1Char('/') + coreData.settings().uninstallerIniFile();
}

QString PackageManagerCorePrivate::networkFilePath(const QString &directory)
{
    return directory + QLatin1String("/network.xml");
}

QString PackageManagerCorePrivate::replaceVariables(const QString &text) const
{
    return coreData.replaceVariables(text);
}

// Lays the stored variables, default repositories and network settings over what initialize() was
// given. Nothing here is reported as an error to the caller; a file that cannot be used leaves the
// present values in place.
void PackageManagerCorePrivate::readMaintenanceConfigFiles(const QString &directory)
{
    const QString iniPath = maintenanceIniPath(directory);
    QVariantHash variables;
    QVariantList stored;
    if (!isIrregularFile(iniPath)) {
        QSettingsWrapper ini(iniPath, QSettings::IniFormat);
        // Qt makes room for a stored list before reading it: a damaged length
        // asks for more memory than there is. Such a file is left unread.
        try {
            variables = ini.value(QStringLiteral("Variables")).toHash();
            stored = ini.value(QStringLiteral("DefaultRepositories")).toList();
        } catch (const std::bad_alloc &) {
            qWarning().noquote() << "Could not read" << iniPath << "- the file is damaged.";
            // Drops both, since the first may have been read before the second failed; half of a
            // damaged file is not applied.
            variables.clear();
            stored.clear();
        }
    }
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        coreData.setValue(it.key(), it.value().toString());

    QSet<Repository> repositories;
    for (const QVariant &repository : stored) {
        // An entry written by hand or damaged is no repository: taken as one it would
        // replace the configured defaults by an empty address.
        if (repository.userType() == qMetaTypeId<Repository>())
            repositories.insert(repository.value<Repository>());
    }
    // An empty set means that nothing usable was stored, and the configured defaults stay. Three
    // entries, of which one is a plain string and two are equal repositories, give a set of one.
    if (!repositories.isEmpty())
        coreData.settings().setDefaultRepositories(repositories);

    const QString networkPath = networkFilePath(directory);
    QFile network(networkPath);
    if (isIrregularFile(networkPath) || !network.open(QIODevice::ReadOnly))
        return;
    readNetworkSettings(&network, coreData.settings());
}

// Checks the target first, then gains rights if needed, then writes. An ini file that cannot be
// written throws, and the network file is then not attempted; trouble with the network file does
// not throw.
void PackageManagerCorePrivate::writeMaintenanceConfigFiles()
{
    // Without a target the files would land in the root folder.
    if (targetDir().isEmpty())
        throw Error(PackageManagerCore::tr("Could not write installer configuration: no target folder is set."));
    const QString iniPath = maintenanceIniPath(targetDir());
    // Reading what a FIFO holds would wait for a writer forever.
    if (isIrregularFile(iniPath)) {
        throw Error(PackageManagerCore::tr("Could not write installer configuration to %1: %2")
                        .arg(iniPath, PackageManagerCore::tr("It is not a regular file.")));
    }
    // Declared outside the block below so that it lives until both files are written.
    GainedRights rights(core);
    {
        // ReadWrite creates a missing file but does not truncate an existing one, so the probe
        // leaves the stored keys alone. Its own block makes sure it is gone before the settings
        // are written.
        QFile probe(iniPath);
        const bool writable = probe.open(QIODevice::ReadWrite) && probe.isWritable();
        probe.close();
        // An active file engine client means that the rights were already raised, so they are not
        // requested again.
        if (!writable && !fileEngineClient->isActive())
            rights.gain();
    }

    writeMaintenanceIniFile(iniPath);
    writeNetworkFile(networkFilePath(targetDir()));
}

void PackageManagerCorePrivate::writeMaintenanceIniFile(const QString &path)
{
    QVariantHash variables;
    const QHash<QString, QString> allVariables = coreData.variables();
    for (auto it = allVariables.cbegin(); it != allVariables.cend(); ++it) {
        // These variables are left out of the file, so a maintenance tool that reads it back has
        // no program to start.
        if (!isRunProgramVariable(it.key()))
            variables.insert(it.key(), it.value());
    }
    QVariantList repositories;
    const QSet<Repository> defaults = coreData.settings().defaultRepositories();
    // Stored as typed Repository values; readMaintenanceConfigFiles() skips entries of another
    // type.
    for (const Repository &repository : defaults)
        repositories.append(QVariant::fromValue(repository));

    QSettingsWrapper ini(path, QSettings::IniFormat);
    bool damaged = false;
    try {
        ini.setValue(QStringLiteral("Variables"), variables);
        ini.setValue(QStringLiteral("DefaultRepositories"), repositories);
        // Forces the write now. Left to the destructor, it would happen after status() is checked,
        // and a failure would go unnoticed.
        ini.sync();
    } catch (const std::bad_alloc &) {
        damaged = true; // the old file cannot be read to be merged with the new keys
    }
    if (damaged || ini.status() != QSettings::NoError) {
        // Running out of memory counts as a format error whatever status() says, because it comes
        // from a damaged length in the old file.
        const QString reason = !damaged && ini.status() == QSettings::AccessError
                ? PackageManagerCore::tr("Access error") : PackageManagerCore::tr("Format error");
        throw Error(PackageManagerCore::tr("Could not write installer configuration to %1: %2").arg(path, reason));
    }
}

// Written beside the old file and renamed over it, so that a crash or a full
// disk never leaves the settings half written.
// A damaged old file was read only up to its error: it stays beside the new one
// as a backup, so that what followed the error is not lost.
void PackageManagerCorePrivate::writeNetworkFile(const QString &path)
{
    QFile old(path);
    // True just for a regular file that opens and turns out damaged. An old file that cannot be
    // opened is not judged, and no backup is asked for.
    const bool keepOld = !isIrregularFile(path) && old.open(QIODevice::ReadOnly) && networkSettingsDamaged(&old);
    // Closed before the commit, since Windows does not let an open file be replaced.
    old.close();

    // Readable as before, also when written with raised rights.
    WrenSaveFile file(path);
    file.setPermissions(WrenUpdater::replacementPermissions(path));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The commit is reached only after the settings were written without error; otherwise the old
    // file stays as it was.
    if (!writeNetworkSettings(&file, coreData.settings())
        || !file.commit(keepOld ? WrenSaveFile::KeepBackup : WrenSaveFile::ReplaceTarget)) {
        qWarning().noquote() << "Could not write" << path << file.errorString();
    } else if (keepOld) {
        qWarning().noquote() << path << "could not be read to its end; the old file is kept beside it as"
                             << path + QLatin1String(".bak");
    }
}

// Answers from an index that is built on demand. The mutex is held while it is built, and QMutex
// is not recursive by default, so building it must not call back into this method or
// componentTreeChanged().
Component *PackageManagerCorePrivate::componentByName(const QString &name) const
{
    QMutexLocker locker(&m_nameIndexMutex);
    // Lengths catch a change that alters a count, and the first entry catches a change of mode.
    // Swapping one root for another leaves three roots at three, so such a change depends on
    // componentTreeChanged().
    const QVector<int> shape { isUpdater() ? 1 : 0, rootComponents.size(), updaterComponents.size(),
                               updaterExtraComponents.size(), replacedComponents.size(),
                               replacedUpdaterComponents.size() };
    if (!m_nameIndex || shape != m_nameIndexShape) {
        m_nameIndex.reset(new ComponentLookup(*this));
        m_nameIndexShape = shape;
    }
    return m_nameIndex->componentByName(name);
}

void PackageManagerCorePrivate::componentTreeChanged()
{
    QMutexLocker locker(&m_nameIndexMutex);
    m_nameIndex.reset();
}

void PackageManagerCorePrivate::clearAllComponentLists()
{
    // The members are emptied before anything is deleted, so code that runs during the deletion
    // finds empty lists and no dangling pointers.
    const QList<Component *> roots = rootComponents;
    rootComponents.clear();
    replacedComponents.clear();
    qDeleteAll(roots);
    const QHash<QString, QPair<Component *, Component *>> replaced = replacements;
    replacements.clear();
    // Just the second of each pair is deleted here. replacedComponents is cleared without
    // deleting, because its entries are owned through this table.
    for (const QPair<Component *, Component *> &replacement : replaced)
        delete replacement.second;
    componentTreeChanged();
    forgetClearedComponents();
}

void PackageManagerCorePrivate::clearUpdaterComponentLists()
{
    // Unlike the roots above, the entries of these two lists are deleted one by one. Replacements
    // are added unless a list already names them: with A and B listed and B also a replacement, B
    // is warned about and not added again.
    QList<Component *> doomed = updaterComponents + updaterExtraComponents;
    QSet<Component *> seen(doomed.cbegin(), doomed.cend());
    for (const QPair<Component *, Component *> &replacement : qAsConst(updaterReplacements)) {
        if (seen.contains(replacement.second)) {
            qWarning() << "a replacement was already in the list - is that correct?";
            continue;
        }
        seen.insert(replacement.second);
        doomed.append(replacement.second);
    }
    updaterComponents.clear();
    updaterExtraComponents.clear();
    replacedUpdaterComponents.clear();
    updaterReplacements.clear();
    // Once each, also when a list named one twice.
    QSet<Component *> deleted;
    for (Component *component : qAsConst(doomed)) {
        // The set above covers replacements but not a component that both lists name: A, B and B
        // again must still delete B once. Null entries are passed over.
        if (component && !deleted.contains(component)) {
            deleted.insert(component);
            delete component;
        }
    }
    componentTreeChanged();
    forgetClearedComponents();
}

// Gives the live list of the current mode, not a copy, so changes by the caller take effect here.
// A reference kept across a change of mode still points to the former list.
QList<Component *> &PackageManagerCorePrivate::replacementDependencyComponents()
{
    return isUpdater() ? replacedUpdaterComponents : replacedComponents;
}

QHash<QString, QPair<Component *, Component *>> &PackageManagerCorePrivate::componentsToReplace()
{
    return isUpdater() ? updaterReplacements : replacements;
}

ComponentModel *PackageManagerCorePrivate::newComponentModel(const QString &objectName)
{
    // The column count must match the headers set below, whose indexes run from 0 to 4.
    ComponentModel *model = new ComponentModel(5, core);
    model->setObjectName(objectName);
    model->setHeaderData(0, Qt::Horizontal, ComponentModel::tr("Component Name"));
    model->setHeaderData(1, Qt::Horizontal, ComponentModel::tr("Installed Version"));
    model->setHeaderData(2, Qt::Horizontal, ComponentModel::tr("New Version"));
    model->setHeaderData(3, Qt::Horizontal, ComponentModel::tr("Release Date"));
    model->setHeaderData(4, Qt::Horizontal, ComponentModel::tr("Size"));
    // A changed check mark can alter what has to be installed, so the core is told that its
    // install list needs to be worked out again.
    connect(model, qOverload<ComponentModel::ModelState>(&ComponentModel::checkStateChanged), core,
            &PackageManagerCore::componentsToInstallNeedsRecalculation);
    return model;
}

// Returns an empty hash both when nothing is installed and when reading failed; callers tell the
// two apart by the status.
QHash<QString, WrenUpdater::PackageInfo> PackageManagerCorePrivate::localInstalledPackages()
{
    QHash<QString, WrenUpdater::PackageInfo> installed;
    if (isInstaller())
        return installed;
    WrenUpdater::PackagesInfo &packagesInfo = *updaterApplication.packagesInfo();
    if (!packagesInfo.isValid()) {
        packagesInfo.setFileName(componentsXmlPath());
        const Settings &settings = coreData.settings();
        if (packagesInfo.applicationName().isEmpty())
            packagesInfo.setApplicationName(settings.name());
        if (packagesInfo.applicationVersion().isEmpty())
            packagesInfo.setApplicationVersion(settings.version());
    }
    if (packagesInfo.error() != 0)
        setStatus(PackageManagerCore::Failure, PackageManagerCore::tr("Failure to read packages from: %1.")
                                                   .arg(componentsXmlPath()));
    const QVector<WrenUpdater::PackageInfo> packages = packagesInfo.packageInfos();
    for (const WrenUpdater::PackageInfo &package : packages) {
        // Stops on the failure set just above, but also on a status left from before: after an
        // earlier cancel the result is empty even if the record was read well.
        if (statusCanceledOrFailed())
            break;
        installed.insert(package.name, package);
    }
    return installed;
}

// What outlives the components: the install list and the check states kept
// for them (put back later, they would be written into deleted components),
// in a maintenance tool the archives downloaded for them, and the engine their
// scripts ran in.
void PackageManagerCorePrivate::forgetClearedComponents()
{
    // Both clearing methods end here, so clearing the lists of one mode also drops this state for
    // the other.
    installListCalculated = false;
    clearComponentsToInstall();
    componentsToUninstallSet.clear();
    savedCheckStates.clear();
    VireoCreator::BinaryFormatEngineHandler *archives = VireoCreator::BinaryFormatEngineHandler::instance();
    if (archives && !isInstaller())
        archives->clearRegisteredArchives();
    // Deleted after the components, whose scripts ran in it. The null pointer lets
    // componentScriptEngine() make a new one; the control engine is not touched.
    delete componentEngine;
    componentEngine = nullptr;
}

// The pointer is good until the next clearing of a component list, so callers should ask again and
// not keep it.
ScriptEngine *PackageManagerCorePrivate::componentScriptEngine()
{
    if (!componentEngine)
        componentEngine = new ScriptEngine(core);
    return componentEngine;
}

ScriptEngine *PackageManagerCorePrivate::controlScriptEngine()
{
    if (!controlEngine)
        controlEngine = new ScriptEngine(core);
    return controlEngine;
}

// Receives the messages of the metadata job connected in initialize() and passes on the text
// without the job.
void PackageManagerCorePrivate::infoMessage(WrenJob *job, const QString &message)
{
    Q_UNUSED(job)
    emit core->metaJobInfoMessage(message);
}

} // namespace Vireo
