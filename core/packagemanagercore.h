#ifndef VIREO_PACKAGEMANAGERCORE_H
#define VIREO_PACKAGEMANAGERCORE_H

#include "binaryformat.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QScriptable>
#include <QString>
#include <QStringList>
#include <QVariant>

class QMutex;
class QWidget;

namespace WrenUpdater {
class Update;
class UpdateOperation;
struct PackageInfo;
}

namespace Vireo {

class Component;
class ComponentModel;
class PackageManagerCorePrivate;
class PackageManagerProxyFactory;
class ScriptEngine;
class Settings;

// The heart of a run: its mode, status and values. One per process, made by
// the GUI start, the operation runner and the update check; scripts see it as
// "installer". All state lives in the engine object it owns.
class PackageManagerCore : public QObject, protected QScriptable
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerCore)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)

public:
    enum Status {
        Success = 0,
        Failure = 1,
        Running = 2,
        Canceled = 3,
        Unfinished = 4,
        ForceUpdate = 5
    };
    Q_ENUM(Status)

    enum WizardPage {
        Introduction = 0x1000,
        TargetDirectory = 0x2000,
        ComponentSelection = 0x3000,
        LicenseCheck = 0x4000,
        StartMenuSelection = 0x5000,
        ReadyForInstallation = 0x6000,
        PerformInstallation = 0x7000,
        InstallationFinished = 0x8000,
        End = 0xffff
    };
    Q_ENUM(WizardPage)

    // The engine takes ownership of the operations.
    PackageManagerCore(qint64 magicMarker, const QList<WrenUpdater::UpdateOperation *> &performedOperations);
    ~PackageManagerCore() override;

    // Ready for a new wizard run: flags cleared, status Unfinished (without a
    // signal), values rebuilt from the parameters.
    void reset(const QHash<QString, QString> &params);

    int status() const;
    QString error() const;
    bool endedSuccessfully() const;

    Settings &settings() const;
    // A new proxy factory over this core's network settings, owned by the caller.
    PackageManagerProxyFactory *proxyFactory() const;

    bool requiresToolRestart() const;
    void setRequiresToolRestart(bool required);
    bool testChecksum() const;
    void setTestChecksum(bool test);

    QObject *guiObject() const;
    void setGuiObject(QObject *gui);

    ScriptEngine *componentScriptEngine() const;
    ScriptEngine *controlScriptEngine() const;

    void setVerbose(bool verbose);
    void writeMaintenanceConfigFiles();

    static bool noForceInstallation();
    static void setNoForceInstallation(bool value);
    static bool virtualComponentsVisible();
    static void setVirtualComponentsVisible(bool visible);
    static bool createLocalRepositoryFromBinary();
    static void setCreateLocalRepositoryFromBinary(bool create);
    static QFont virtualComponentsFont();
    static void setVirtualComponentsFont(const QFont &font);
    // Guards the one-time creation of the component models.
    static QMutex &componentModelMutex();

    // The component lists of the current mode; copies.
    QList<Component *> rootComponents() const;
    QList<Component *> updaterComponents() const;
    QList<Component *> orderedComponentsToInstall() const;
    QList<Component *> componentsToUninstall() const;
    // Updater mode: the updates, the other components fetched with them and
    // the replaced ones; else the roots, their descendants and the replaced.
    QList<Component *> availableComponents() const;
    // Takes ownership.
    void appendRootComponent(Component *component);
    // "name" or "name-requirement"; the exact name is tried first, so that a
    // name holding a dash is found too.
    Component *componentByName(const QString &name) const;
    QList<Component *> dependees(const Component *component) const;
    QHash<QString, WrenUpdater::PackageInfo> localInstalledPackages();

    // Fetches the repositories and builds the components of the current mode;
    // the status tells the outcome.
    bool fetchRemotePackagesTree();
    // The tree of the installed packages alone (package manager).
    bool fetchLocalPackagesTree();
    // The user changed proxies or repositories: the next fetch starts over.
    void networkSettingsChanged();

    // The install list and the uninstall set of the current selection.
    bool calculateComponentsToInstall() const;
    QString componentsToInstallError() const;
    QString installReason(Component *component) const;
    bool calculateComponentsToUninstall() const;
    // Puts back the check states that the last resolutions changed.
    void restoreCheckState();

    // Made on first use; the core owns them.
    ComponentModel *defaultComponentModel() const;
    ComponentModel *updaterComponentModel() const;

    // The script interface: the entries below are what scripts see of the
    // global "installer", in the order of the meta-object.
    Q_INVOKABLE void setDependsOnLocalInstallerBinary();
    Q_INVOKABLE bool localInstallerBinaryUsed();

    // [standard output, exit code], or an empty list when the program did not
    // start or the run was canceled while it ran.
    Q_INVOKABLE QList<QVariant> execute(const QString &program, const QStringList &arguments = QStringList(),
                                        const QString &stdIn = QString());
    Q_INVOKABLE bool executeDetached(const QString &program, const QStringList &arguments = QStringList(),
                                     const QString &workingDirectory = QString()) const;
    Q_INVOKABLE QString environmentVariable(const QString &name) const;
    Q_INVOKABLE bool operationExists(const QString &name) const;
    Q_INVOKABLE bool performOperation(const QString &name, const QStringList &arguments);
    Q_INVOKABLE static bool versionMatches(const QString &version, const QString &requirement);
    Q_INVOKABLE static QString findLibrary(const QString &name, const QStringList &paths = QStringList());
    Q_INVOKABLE static QString findPath(const QString &name, const QStringList &paths = QStringList());

    Q_INVOKABLE void setKeelsonBinary(const QString &path);

    // Writes the maintenance tool when a run left it due. A failure is a
    // failure of the run: the status becomes Failure with the reason, the
    // tool stays due and the old one stays as it was.
    bool writeUninstaller();
    // Downloads the archives of the components to install; their number.
    // Throws Vireo::Error when a download fails or the run is canceled.
    int downloadNeededArchives(double partProgressSize);
    // Undoes this run's operations, last first.
    void rollBackInstallation();

    Q_INVOKABLE bool containsValue(const QString &key) const;
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    Q_INVOKABLE QString value(const QString &key, const QString &defaultValue = QString()) const;
    QString replaceVariables(const QString &text) const;
    QStringList replaceVariables(const QStringList &texts) const;

    Q_INVOKABLE bool sharedFlag(const QString &key) const;
    Q_INVOKABLE void setSharedFlag(const QString &key, bool value = true);

    Q_INVOKABLE void addUserRepositories(const QStringList &repositories);
    Q_INVOKABLE void setTemporaryRepositories(const QStringList &repositories, bool replace = false);

    Q_INVOKABLE void autoAcceptMessageBoxes();
    Q_INVOKABLE void autoRejectMessageBoxes();
    Q_INVOKABLE void setMessageBoxAutomaticAnswer(const QString &identifier, int button);

    Q_INVOKABLE bool isFileExtensionRegistered(const QString &extension) const;
    Q_INVOKABLE bool fileExists(const QString &filePath) const;

    Q_INVOKABLE int updaterComponentCount() const;

    Q_INVOKABLE bool isInstaller() const;
    Q_INVOKABLE bool isOfflineOnly() const;
    Q_INVOKABLE void setUninstaller();
    Q_INVOKABLE bool isUninstaller() const;
    Q_INVOKABLE void setUpdater();
    Q_INVOKABLE bool isUpdater() const;
    Q_INVOKABLE void setPackageManager();
    Q_INVOKABLE bool isPackageManager() const;

    // Throws Vireo::Error when the elevated server cannot be started; a
    // calling script gets a script error instead.
    Q_INVOKABLE bool gainAdminRights();
    Q_INVOKABLE void dropAdminRights();

    Q_INVOKABLE quint64 requiredDiskSpace() const;
    Q_INVOKABLE quint64 requiredTemporaryDiskSpace() const;

    Q_INVOKABLE bool isProcessRunning(const QString &name) const;
    // True when no process of that executable runs any more.
    Q_INVOKABLE bool killProcess(const QString &absoluteFilePath) const;

    // Relayed to the wizard, which owns the pages.
    Q_INVOKABLE bool addWizardPage(Vireo::Component *component, const QString &name, int page);
    Q_INVOKABLE bool removeWizardPage(Vireo::Component *component, const QString &name);
    Q_INVOKABLE bool addWizardPageItem(Vireo::Component *component, const QString &name, int page);
    Q_INVOKABLE bool removeWizardPageItem(Vireo::Component *component, const QString &name);
    Q_INVOKABLE bool setDefaultPageVisible(int page, bool visible);
    Q_INVOKABLE void setValidatorForCustomPage(Vireo::Component *component, const QString &name,
                                               const QString &callbackName);

public slots:
    bool runInstaller();
    bool runUninstaller();
    bool runPackageUpdater();
    void interrupt();
    void setCanceled();
    void languageChanged();
    void setCompleteUninstallation(bool complete);
    void cancelMetaInfoJob();
    void componentsToInstallNeedsRecalculation();

signals:
    void aboutCalculateComponentsToInstall();
    void componentAdded(Vireo::Component *comp);
    void rootComponentsAdded(QList<Vireo::Component *> components);
    void updaterComponentsAdded(QList<Vireo::Component *> components);
    void componentsAboutToBeCleared();
    void valueChanged(const QString &key, const QString &value);
    void statusChanged(Vireo::PackageManagerCore::Status);
    void currentPageChanged(int page);
    void finishButtonClicked();
    void metaJobInfoMessage(const QString &message);
    void startAllComponentsReset();
    void finishAllComponentsReset(QList<Vireo::Component *> rootComponents);
    void startUpdaterComponentsReset();
    void finishUpdaterComponentsReset(QList<Vireo::Component *> componentsWithUpdates);
    void installationStarted();
    void installationInterrupted();
    void installationFinished();
    void updateFinished();
    void uninstallationStarted();
    void uninstallationFinished();
    void titleMessageChanged(const QString &title);
    void wizardPageInsertionRequested(QWidget *widget, Vireo::PackageManagerCore::WizardPage page);
    void wizardPageRemovalRequested(QWidget *widget);
    void wizardWidgetInsertionRequested(QWidget *widget, Vireo::PackageManagerCore::WizardPage page);
    void wizardWidgetRemovalRequested(QWidget *widget);
    void wizardPageVisibilityChangeRequested(bool visible, int page);
    void setValidatorForCustomPageRequested(Vireo::Component *component, const QString &name,
                                            const QString &callbackName);
    void setAutomatedPageSwitchEnabled(bool request);
    void coreNetworkSettingsChanged();
    void guiObjectChanged(QObject *gui);

private:
    struct PackageComponentData;
    bool fetchAllPackages(const QList<WrenUpdater::Update *> &packages,
                          const QHash<QString, WrenUpdater::PackageInfo> &installed);
    bool fetchUpdaterPackages(const QList<WrenUpdater::Update *> &packages,
                              const QHash<QString, WrenUpdater::PackageInfo> &installed);
    // The package's component, loaded and filled; null when it is left out,
    // or, with *failed set and the status Failure, when it cannot be loaded.
    Component *componentForPackage(PackageComponentData &data, WrenUpdater::Update *package, bool *failed);
    bool fillComponentFromPackage(PackageComponentData &data, Component *component);
    void collectReplacedComponents(QHash<QString, Component *> &components, const PackageComponentData &data);
    void refreshDisplayVersions(const QString &displayKey);

    friend class PackageManagerCorePrivate;
    PackageManagerCorePrivate *const d;
};

} // namespace Vireo

#endif // VIREO_PACKAGEMANAGERCORE_H
