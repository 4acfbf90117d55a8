#ifndef VIREO_PACKAGEMANAGERCORE_P_H
#define VIREO_PACKAGEMANAGERCORE_P_H

#include "application.h"
#include "packagemanagercore.h"
#include "variablestore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>

class FSEngineClientHandler;
class WrenJob;

namespace WrenUpdater {
class Update;
class UpdateFinder;
class UpdateOperation;
struct PackageInfo;
}

namespace Vireo {

class Component;
class ComponentLookup;
class GetRepositoriesMetaInfoJob;
class ComponentModel;
class ScriptEngine;

// The core's engine object: everything the core's accessors and the
// workflows work on. Exactly one per core, made and deleted by the core.
class PackageManagerCorePrivate : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerCorePrivate)

public:
    PackageManagerCorePrivate(PackageManagerCore *core, qint64 magicMarker,
                              const QList<WrenUpdater::UpdateOperation *> &performedOperations);
    ~PackageManagerCorePrivate() override;

    // (Re)builds the core values and the updater-library state; for a
    // maintenance tool also reads its configuration files.
    void initialize(const QHash<QString, QString> &params);

    void setStatus(int status, const QString &error = QString());
    bool statusCanceledOrFailed() const;

    bool isInstaller() const;
    bool isUninstaller() const;
    bool isUpdater() const;
    bool isPackageManager() const;
    bool isOfflineOnly() const;

    QString targetDir() const;
    QString configurationFileName() const;
    QString componentsXmlPath() const;
    QString uninstallerPath() const;
    static QString runningExecutablePath();
    QString maintenanceIniPath(const QString &directory) const;
    static QString networkFilePath(const QString &directory);

    QString replaceVariables(const QString &text) const;

    // Made on first use; the core is their parent.
    ScriptEngine *componentScriptEngine();
    ScriptEngine *controlScriptEngine();

    void readMaintenanceConfigFiles(const QString &directory);
    // Throws Vireo::Error when the ini file cannot be written.
    void writeMaintenanceConfigFiles();

    void clearAllComponentLists();
    void clearUpdaterComponentLists();
    // The replaced components and the replacement table of the current mode.
    QList<Component *> &replacementDependencyComponents();
    QHash<QString, QPair<Component *, Component *>> &componentsToReplace();

    // A model over components with the five columns of the selection page.
    ComponentModel *newComponentModel(const QString &objectName);

    // Installed packages by name; empty for an installer.
    QHash<QString, WrenUpdater::PackageInfo> localInstalledPackages();

    // The sources of the package tree, each step cached until the network
    // settings change: the repositories' metadata, the update sources made
    // from it, and the packages the update finder chose.
    bool fetchMetaInformationFromRepositories();
    bool addUpdateResourcesFromRepositories(bool parseChecksum);
    QList<WrenUpdater::Update *> remotePackages();
    // Links the components by their dotted names; the roots go to the core.
    bool buildComponentTree(QHash<QString, Component *> &components, bool loadScript);

    // Dependency resolution: a selection becomes the install list, in an
    // order where each component follows what it depends on, and the
    // uninstall set, closed over what depends on its members.
    void clearComponentsToInstall();
    bool appendComponentsToInstall(const QList<Component *> &components);
    bool appendComponentToInstall(Component *component);
    void addToInstallList(Component *component);
    QString installReason(Component *component) const;
    void insertInstallReason(Component *component, const QString &reason);
    bool appendComponentsToUninstall(const QList<Component *> &components);
    bool appendComponentToUninstall(Component *component);
    void restoreCheckState();

signals:
    void installationStarted();
    void installationFinished();
    void uninstallationStarted();
    void uninstallationFinished();

public slots:
    void infoMessage(WrenJob *job, const QString &message);

public:
    // Owned; the cache of remotePackages().
    WrenUpdater::UpdateFinder *updateFinder = nullptr;
    WrenUpdater::Application updaterApplication;
    FSEngineClientHandler *fileEngineClient = nullptr;
    int status = PackageManagerCore::Unfinished;
    QString errorText;
    bool toolRestartRequired = false;
    bool checksumTestEnabled = false;
    bool completeUninstall = false;
    bool maintenanceToolPending = false;
    VariableStore coreData;
    QHash<QString, bool> sharedFlags;
    QString replacementBaseBinary;
    // The roots own their descendants; replaced components are owned
    // through the replacement tables.
    QList<Component *> rootComponents;
    QList<Component *> replacedComponents;
    QList<Component *> updaterComponents;
    QList<Component *> updaterExtraComponents;
    QList<Component *> replacedUpdaterComponents;
    QHash<QString, QPair<Component *, Component *>> replacements;
    QHash<QString, QPair<Component *, Component *>> updaterReplacements;
    QList<Component *> orderedComponentsToInstall;
    QHash<Component *, QSet<Component *>> visitedDependencies;
    QSet<QString> toInstallNames;
    QHash<QString, QString> installReasons;
    QSet<Component *> componentsToUninstallSet;
    QString installListError;
    QHash<Component *, Qt::CheckState> savedCheckStates;
    // The metadata folder named last by the verbose log.
    QString lastLoggedMetadataDirectory;
    ComponentModel *defaultModel = nullptr;
    ComponentModel *updaterModel = nullptr;
    QList<WrenUpdater::UpdateOperation *> ownedOperations;
    QList<WrenUpdater::UpdateOperation *> storedOperations;
    QList<WrenUpdater::UpdateOperation *> currentRunOperations;
    bool usesLocalInstallerBinary = false;
    PackageManagerCore *const core;
    // Made once by initialize(), with the core as parent.
    GetRepositoriesMetaInfoJob *repositoriesJob = nullptr;
    bool updatesFetched = false;
    bool metaInfoFetched = false;
    bool updateSourcesAdded = false;
    qint64 magicMarker;
    bool installListCalculated = false;
    QObject *guiObject = nullptr;
    // Owned: goes with the component lists.
    ScriptEngine *componentEngine = nullptr;
    ScriptEngine *controlEngine = nullptr;

private:
    // The lookup tables of the resolution running now, if any.
    std::unique_ptr<ComponentLookup> m_lookup;

    class ResolutionScope;
    void recordCheckState(Component *component, Qt::CheckState state);
    void connectStartSignalsToProgress();
    void forgetClearedComponents();
    void writeMaintenanceIniFile(const QString &path);
    void writeNetworkFile(const QString &path);
};

} // namespace Vireo

#endif // VIREO_PACKAGEMANAGERCORE_P_H
