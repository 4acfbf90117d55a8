#ifndef ORLO_EXAMPLES_EXAMPLEPACKAGER_H
#define ORLO_EXAMPLES_EXAMPLEPACKAGER_H

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// Builds an offline installer, an online installer and an online repository
// from a product: a config folder with config.xml and a packages folder with
// one folder per component (meta/ with package.xml, data/ with the payload).
// Each package's payload is compressed once, into a file, and every output
// copies that file. Every step throws Vireo::Error with a message for the user.
class ExamplePackager
{
public:
    struct Package {
        QString name;
        QString version;
        QString metaFolder;
        QString dataFolder; // empty when the component has no payload
    };

    // Without a packages folder the packager makes online installers only.
    explicit ExamplePackager(const QString &configFolder, const QString &packagesFolder = QString());
    ~ExamplePackager();

    // The rcc program that compiles the installer's resource bundle.
    void setResourceCompiler(const QString &rcc) { m_rcc = rcc; }
    // The objcopy program that strips the base executable.
    void setObjcopy(const QString &objcopy) { m_objcopy = objcopy; }
    // An offline installer that is offline-only fetches no repository at
    // all, not even one given on its command line. By default it is when
    // config.xml names no remote repository.
    void setOfflineOnly(bool offlineOnly) { m_offlineOnly = offlineOnly; }
    bool isOfflineOnly() const { return m_offlineOnly; }
    // The base is copied without its debug information unless this is set.
    void setKeepDebugInformation(bool keep) { m_keepDebugInformation = keep; }

    const QList<Package> &packages() const { return m_packages; }

    // Writes Updates.xml, the meta archives and the data archives with their
    // ".sha1" files below the folder.
    void writeRepository(const QString &folder);
    // A copy of the base executable with the configuration, the metadata and
    // every archive appended.
    void writeOfflineInstaller(const QString &baseExecutable, const QString &target);
    // A copy of the base executable with the configuration alone: every
    // component comes from a repository.
    void writeOnlineInstaller(const QString &baseExecutable, const QString &target);

private:
    struct ContentArchive {
        QString path;
        qint64 size = 0;
        QByteArray sha1;
    };

    void requirePackages() const;
    void checkPackages() const;
    // The package's content.7z, made on the first call, at the path given
    // when one is; later calls copy it there.
    ContentArchive contentArchive(const Package &package, const QString &wantedPath = QString());
    QString workFolder(const QString &near);
    QByteArray updatesXml(const QHash<QString, QByteArray> &metaHashes);
    // Mounted under ":/metadata" by the installer.
    QByteArray resourceBundle(bool withPackages);
    void writeInstaller(const QString &baseExecutable, const QString &target, bool withPackages);
    // The base as the installer carries it: stripped unless asked otherwise.
    QString preparedBase(const QString &baseExecutable, const QString &target);

    QString m_configFolder;
    QString m_productName;
    QString m_productVersion;
    QString m_rcc = QStringLiteral("rcc");
    QString m_objcopy = QStringLiteral("objcopy");
    bool m_offlineOnly = true;
    bool m_keepDebugInformation = false;
    QString m_strippedFrom;
    QList<Package> m_packages;
    QHash<QString, ContentArchive> m_contentArchives;
    std::unique_ptr<QTemporaryDir> m_work;
};

#endif // ORLO_EXAMPLES_EXAMPLEPACKAGER_H
