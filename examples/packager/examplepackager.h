#ifndef ORLO_EXAMPLES_EXAMPLEPACKAGER_H
#define ORLO_EXAMPLES_EXAMPLEPACKAGER_H

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Builds an offline installer and an online repository from an example
// product: a config folder with config.xml and a packages folder with one
// folder per component (meta/ with package.xml, data/ with the payload).
// Every step throws Vireo::Error with a message for the user.
class ExamplePackager
{
public:
    struct Package {
        QString name;
        QString version;
        QString metaFolder;
        QString dataFolder; // empty when the component has no payload
    };

    ExamplePackager(const QString &configFolder, const QString &packagesFolder);

    // The rcc program that compiles the installer's resource bundle.
    void setResourceCompiler(const QString &rcc) { m_rcc = rcc; }

    const QList<Package> &packages() const { return m_packages; }

    // Writes Updates.xml, the meta archives and the data archives with their
    // ".sha1" files below the folder.
    void writeRepository(const QString &folder) const;
    // A copy of the base executable with the configuration, the metadata and
    // every archive appended.
    void writeOfflineInstaller(const QString &baseExecutable, const QString &target) const;

private:
    QByteArray configXml() const;
    // The content.7z of every package with a payload, by package name.
    QHash<QString, QByteArray> contentArchives() const;
    QByteArray updatesXml(const QHash<QString, QByteArray> &metaHashes,
                          const QHash<QString, QByteArray> &contents) const;
    // Mounted under ":/metadata" by the installer.
    QByteArray resourceBundle(const QHash<QString, QByteArray> &contents) const;

    QString m_configFolder;
    QString m_productName;
    QString m_productVersion;
    QString m_rcc = QStringLiteral("rcc");
    QList<Package> m_packages;
};

#endif // ORLO_EXAMPLES_EXAMPLEPACKAGER_H
