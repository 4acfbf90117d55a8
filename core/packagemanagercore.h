#ifndef VIREO_PACKAGEMANAGERCORE_H
#define VIREO_PACKAGEMANAGERCORE_H

#include "binaryformat.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QMutex;

namespace WrenUpdater {
class UpdateOperation;
}

namespace Vireo {

class PackageManagerCorePrivate;
class Settings;

// The heart of a run: its mode, status and values. One per process, made by
// the GUI start, the operation runner and the update check; scripts see it as
// "installer". All state lives in the engine object it owns.
class PackageManagerCore : public QObject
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

    bool requiresToolRestart() const;
    void setRequiresToolRestart(bool required);
    bool testChecksum() const;
    void setTestChecksum(bool test);

    QObject *guiObject() const;
    void setGuiObject(QObject *gui);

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

    Q_INVOKABLE void setDependsOnLocalInstallerBinary();
    Q_INVOKABLE bool localInstallerBinaryUsed();

    Q_INVOKABLE void setKeelsonBinary(const QString &path);

    Q_INVOKABLE bool containsValue(const QString &key) const;
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    Q_INVOKABLE QString value(const QString &key, const QString &defaultValue = QString()) const;
    QString replaceVariables(const QString &text) const;
    QStringList replaceVariables(const QStringList &texts) const;

    Q_INVOKABLE bool sharedFlag(const QString &key) const;
    Q_INVOKABLE void setSharedFlag(const QString &key, bool value = true);

    Q_INVOKABLE void addUserRepositories(const QStringList &repositories);
    Q_INVOKABLE void setTemporaryRepositories(const QStringList &repositories, bool replace = false);

    Q_INVOKABLE bool isInstaller() const;
    Q_INVOKABLE bool isOfflineOnly() const;
    Q_INVOKABLE void setUninstaller();
    Q_INVOKABLE bool isUninstaller() const;
    Q_INVOKABLE void setUpdater();
    Q_INVOKABLE bool isUpdater() const;
    Q_INVOKABLE void setPackageManager();
    Q_INVOKABLE bool isPackageManager() const;

    // Throws Vireo::Error when the elevated server cannot be started.
    Q_INVOKABLE bool gainAdminRights();
    Q_INVOKABLE void dropAdminRights();

public slots:
    void interrupt();
    void setCanceled();
    void setCompleteUninstallation(bool complete);

signals:
    void valueChanged(const QString &key, const QString &value);
    void statusChanged(Vireo::PackageManagerCore::Status);
    void currentPageChanged(int page);
    void finishButtonClicked();
    void metaJobInfoMessage(const QString &message);
    void installationStarted();
    void installationInterrupted();
    void installationFinished();
    void updateFinished();
    void uninstallationStarted();
    void uninstallationFinished();
    void titleMessageChanged(const QString &title);
    void setAutomatedPageSwitchEnabled(bool request);
    void coreNetworkSettingsChanged();
    void guiObjectChanged(QObject *gui);

private:
    friend class PackageManagerCorePrivate;
    PackageManagerCorePrivate *const d;
};

} // namespace Vireo

#endif // VIREO_PACKAGEMANAGERCORE_H
