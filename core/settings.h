#ifndef VIREO_SETTINGS_H
#define VIREO_SETTINGS_H

#include "repository.h"

#include <QCoreApplication>
#include <QMultiHash>
#include <QNetworkProxy>
#include <QPair>
#include <QSet>
#include <QSharedDataPointer>
#include <QStringList>
#include <QVariant>

namespace Vireo {

class SettingsData;

// The installer configuration (the "Installer" XML the installer carries) together
// with the repositories and the network settings. An implicitly shared value: the
// core keeps one, the settings dialog and the repository jobs change copies of it.
class Settings
{
    Q_DECLARE_TR_FUNCTIONS(Settings)

public:
    enum ParseMode {
        StrictParseMode = 0,
        RelaxedParseMode = 1
    };

    enum ProxyType {
        NoProxy = 0,
        SystemProxy = 1,
        UserDefinedProxy = 2
    };

    enum UpdateResult {
        UpdatesApplied = 0,
        NoUpdatesApplied = 1
    };

    using RepositoryUpdates = QMultiHash<QString, QPair<Repository, Repository>>;

    Settings();
    Settings(const Settings &other);
    Settings &operator=(const Settings &other);
    ~Settings();

    // Throws Vireo::Error when the file cannot be read or breaks the format.
    static Settings readConfigFile(const QString &path, const QString &prefix, ParseMode parseMode);

    QString name() const;
    QString version() const;
    QString title() const;
    QString publisher() const;
    QString url() const;
    QString targetDir() const;
    QString startMenuDir() const;
    QString uninstallerName() const;
    QString uninstallerIniFile() const;
    QString removeTargetDir() const;
    QString runProgram() const;
    QString runProgramArguments() const;
    QString runProgramDescription() const;
    QString configurationFileName() const;

    QString logo() const;
    QString watermark() const;
    QString banner() const;
    QString installerWindowIcon() const;

    bool allowSpaceInPath() const;
    bool allowNonAsciiCharacters() const;
    bool dependsOnLocalInstallerBinary() const;
    bool repositorySettingsPageVisible() const;

    QStringList translations() const;
    void setTranslations(const QStringList &translations);

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;

    QSet<Repository> defaultRepositories() const;
    QSet<Repository> userRepositories() const;
    QSet<Repository> temporaryRepositories() const;
    // The temporary repositories alone when they replace the others, else all three lists.
    QSet<Repository> repositories() const;
    bool useTemporaryRepositoriesOnly() const;

    void addDefaultRepositories(const QSet<Repository> &repositories);
    void addUserRepositories(const QSet<Repository> &repositories);
    void addTemporaryRepositories(const QSet<Repository> &repositories, bool replace);
    void setDefaultRepositories(const QSet<Repository> &repositories);
    void setUserRepositories(const QSet<Repository> &repositories);
    void setTemporaryRepositories(const QSet<Repository> &repositories, bool replace);

    // Applies the "replace", "remove" and "add" actions of an update list to the
    // default repositories, in that order, matching by URL.
    UpdateResult updateDefaultRepositories(const RepositoryUpdates &updates);

    ProxyType proxyType() const;
    void setProxyType(ProxyType type);
    QNetworkProxy ftpProxy() const;
    void setFtpProxy(const QNetworkProxy &proxy);
    QNetworkProxy httpProxy() const;
    void setHttpProxy(const QNetworkProxy &proxy);

private:
    QString makeAbsolute(const QString &path) const;
    QSet<Repository> repositoriesUnder(const QString &key) const;
    void addRepositoriesUnder(const QString &key, const QSet<Repository> &repositories);

    QSharedDataPointer<SettingsData> d;
};

} // namespace Vireo

Q_DECLARE_METATYPE(Vireo::Settings)

#endif // VIREO_SETTINGS_H
