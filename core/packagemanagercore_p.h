#ifndef VIREO_PACKAGEMANAGERCORE_P_H
#define VIREO_PACKAGEMANAGERCORE_P_H

#include "application.h"
#include "packagemanagercore.h"
#include "protectedfolder.h"
#include "variablestore.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QFileInfo>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QVector>
#include <QString>

#include <memory>

class FSEngineClientHandler;
class QFile;
class QIODevice;
class WrenJob;

namespace WrenUpdater {
class Update;
class UpdateFinder;
class UpdateOperation;
struct PackageInfo;
struct ProcessInfo;
}

namespace Vireo {

class Component;
class ComponentLookup;
class Error;
class GetRepositoriesMetaInfoJob;
class ComponentModel;
class ScriptEngine;
class TargetRunLock;
struct BinaryLayout;

// The step of an operation to run.
enum OperationType {
    Backup = 0,
    Perform = 1,
    Undo = 2
};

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

    static PackageManagerCorePrivate *get(PackageManagerCore *core) { return core->d; }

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

    // Running operations: one step on the calling thread, or on the global
    // pool while this thread goes on handling events.
    static bool runOperation(WrenUpdater::UpdateOperation *operation, OperationType type);
    static bool performOperationThreaded(WrenUpdater::UpdateOperation *operation, OperationType type);
    void connectOperationToInstaller(WrenUpdater::UpdateOperation *operation, double progressShare);
    void connectOperationCallMethodRequest(WrenUpdater::UpdateOperation *operation);
    static int countProgressOperations(const QList<WrenUpdater::UpdateOperation *> &operations);
    static int countProgressOperations(const QList<Component *> &components);
    static void callBeginInstallation(const QList<Component *> &components);
    // Null for a name no operation has; the engine owns the result until taken.
    WrenUpdater::UpdateOperation *createOwnedOperation(const QString &name);
    WrenUpdater::UpdateOperation *takeOwnedOperation(WrenUpdater::UpdateOperation *operation);
    // Throws Vireo::Error when the user cancels.
    void stopProcessesForUpdates(const QList<Component *> &components);
    static QStringList filterRunningProcesses(const QStringList &names);
    static bool isProcessRunning(const QString &name, const QList<WrenUpdater::ProcessInfo> &processes);
    void registerPathsForUninstallation(const QList<QPair<QString, bool>> &paths, const QString &componentName);
    WrenUpdater::UpdateOperation *createPathOperation(const QFileInfo &fileInfo, const QString &componentName);

    // Steps the runs share: an early request for the rights that drops them
    // at once, so the user authorises before anything happens; the bar
    // filled with the closing text; the error box of a failed run unless it
    // was canceled (true when shown).
    void authorizeEarly();
    static void completeProgress(const QString &text);
    bool reportRunFailure(const Error &error);
    // The last steps of an install or update run: the final text, rights
    // dropped, the status on success, and installationFinished().
    void endInstallationRun(bool succeeded, const QString &text, bool adminRightsGained);

    // The install run: target folder, archives, components, maintenance
    // tool; everything this run did is undone on an error.
    bool runInstaller();
    // Throws Vireo::Error when the run must stop.
    void installComponent(Component *component, double progressOperationSize, bool adminRightsGained);
    void createLocalRepository(const QString &target, double operationShare, bool &adminRightsGained);

    // The maintenance tool's update and package-manager run: undoes what
    // deselected, updated or replaced components recorded, installs the
    // components to install and leaves the tool to be rewritten.
    bool runPackageUpdater();
    // Throws Vireo::Error; with deleteOperation each undone operation also
    // leaves storedOperations at once, and the tool is due to be rewritten.
    void runUndoOperations(const QList<WrenUpdater::UpdateOperation *> &operations, double progressOperationSize,
                           bool adminRightsGained, bool deleteOperation);
    // Undoes everything recorded and has the tool removed once this process
    // (or waitFor) has ended.
    bool runUninstaller(qint64 waitFor = -1);
    // Throws Vireo::Error when the removal script cannot be made or started.
    // The script removes the target folder, when it is empty by then, only
    // when the installation made it and it still is that folder.
    void deleteMaintenanceTool(qint64 waitFor = -1);
    // The target folder's own Mkdir: the first one recorded, of no component.
    WrenUpdater::UpdateOperation *targetFolderOperation(const QList<WrenUpdater::UpdateOperation *> &operations) const;
    // What the target folder's recorded Mkdir says of the folder, when it is
    // still that folder and may go (its path then in folder); null
    // otherwise, with a warning when something else is there now.
    Platform::FolderIdentity madeTargetFolder(QString *folder = nullptr) const;
    // Whether the name is one of the files an installation writes into its
    // folder itself (log, settings, tool, data file, records, lock, and
    // their temporaries).
    bool isInstallationFile(const QString &name) const;
    // Removes those files from the target folder, whatever its origin; the
    // running tool's own files and the lock stay for the removal script.
    void removeInstallationFiles(bool keepRunningTool);
    // The folders below folder that nothing but folders is left in; warns
    // naming folder when it holds something the installation did not write.
    void removeEmptyFolders(const QString &folder);

    // One run per target folder. Throws Vireo::Error when another run holds
    // the folder.
    QString runLockPath() const;
    void acquireRunLock();
    void releaseRunLock(bool removeFile = true);
    // After a failed uninstall run: what it undid leaves the record, and the
    // tool is rewritten to say so.
    void forgetUndoneOperations(const QList<WrenUpdater::UpdateOperation *> &undoList);

    // Operations of a component after those of the components it depends on.
    QList<WrenUpdater::UpdateOperation *> sortOperationsByDependencies(
        const QList<WrenUpdater::UpdateOperation *> &operations) const;

    // The maintenance tool and its data file, written beside the old ones and
    // moved over them once this process has ended. Throws Vireo::Error.
    void writeUninstaller(QList<WrenUpdater::UpdateOperation *> operations);
    void writeUninstallerBinary(QFile *source, qint64 size, bool writeTrailer);
    void writeUninstallerBinaryData(QIODevice *output, QFile *input,
                                    const QList<WrenUpdater::UpdateOperation *> &operations,
                                    const BinaryLayout &layout);
    // Moves oldName over newName once the process waitFor (this one by
    // default) has ended. Throws Vireo::Error when the script cannot be made.
    void deferredRename(const QString &oldName, const QString &newName, bool restart = false,
                        qint64 waitFor = -1);
    QString dataFilePath() const;
    // The room the maintenance tool and its data file take when they are
    // written at the end of this run; 0 when nothing tells.
    quint64 maintenanceToolSize() const;
    // Whether this process may create files in the target directory.
    bool targetDirectoryWritable() const;

    // The entry in the list of installed programs. Throw Vireo::Error
    // without a product name.
    QString uninstallerRegistryKey() const;
    // The list of installed programs that the entry goes to.
    QString uninstallListKey() const;
    void registerUninstaller();
    void unregisterUninstaller();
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
    // Whether the component of that name is installed and not being removed.
    bool staysInstalled(const QString &name) const;

signals:
    void installationStarted();
    void installationFinished();
    void uninstallationStarted();
    void uninstallationFinished();

public slots:
    void infoMessage(WrenJob *job, const QString &message);
    void handleMethodInvocationRequest(const QString &invokableMethodName);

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
    // The dependency edges (dependent, dependency) resolution has followed.
    QSet<QPair<Component *, Component *>> visitedDependencies;
    // Installed components that stay, already walked for what a component
    // this run installs needs through them.
    QSet<Component *> keptDependenciesWalked;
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
    // What the undo pass running now has undone without deleting it.
    QSet<WrenUpdater::UpdateOperation *> undoneOperations;
    bool usesLocalInstallerBinary = false;
    // The installer whose executable part an installation copies; empty for
    // this process's own executable.
    QString installerBinaryPath;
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

    std::unique_ptr<TargetRunLock> runLock;

    // The component of that name the lookup rules give, answered from an
    // index by name over the component tree.
    Component *componentByName(const QString &name) const;
    // To be called on every change to the tree or to a component's name:
    // the index is made again on the next lookup.
    void componentTreeChanged();

private:
    // Made on the first lookup after a change: loading calls the lookup
    // once per component, and walking the tree each time made it quadratic.
    mutable std::unique_ptr<ComponentLookup> m_nameIndex;
    // The lists' lengths when the index was made: a change that skipped
    // componentTreeChanged() and altered them still makes it again.
    mutable QVector<int> m_nameIndexShape;
    // The script engine and the operations' threads may both ask.
    mutable QMutex m_nameIndexMutex;

    // The lookup tables of the resolution running now, if any.
    std::unique_ptr<ComponentLookup> m_lookup;

    class ResolutionScope;
    void recordCheckState(Component *component, Qt::CheckState state);
    // Whether the mode's rules keep what the component recorded.
    bool keepsOperationOf(const QString &componentName, Component *component,
                          const QList<Component *> &componentsToInstall);
    void connectStartSignalsToProgress();
    void forgetClearedComponents();
    void writeMaintenanceIniFile(const QString &path);
    void writeNetworkFile(const QString &path);
};

} // namespace Vireo

#endif // VIREO_PACKAGEMANAGERCORE_P_H
