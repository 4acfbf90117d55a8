#ifndef ORLO_TESTS_FIXTUREREPOSITORY_H
#define ORLO_TESTS_FIXTUREREPOSITORY_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// An online repository as a folder, made by the test: "Updates.xml", one
// meta archive per package (its script, licence and form in a folder named
// after the package, at "<name>/<version>meta.7z" and "<name>/meta.7z") and
// the data archives with their ".sha1" files.
class FixtureRepository
{
public:
    struct Package {
        QString name;
        QString version = QStringLiteral("1.0");
        // Where the list's SHA1 of the meta archive comes from: true writes the real one.
        bool withMetaSha1 = true;
        QByteArray metaSha1Override;
        // Data archive names; each gets a 7z archive and a ".sha1" file.
        QStringList dataArchives;
    };

    static Package package(const QString &name, const QStringList &dataArchives = QStringList());

    // Builds the repository below the folder; false when a tool failed.
    bool build(const QString &folder, const QList<Package> &packages, const QString &extraUpdatesXml = QString());

    QString folder() const { return m_folder; }
    QByteArray updatesXml() const { return m_updatesXml; }
    QByteArray metaArchive(const QString &name) const { return m_metaArchives.value(name); }
    QByteArray dataArchive(const QString &package, const QString &archive) const
    {
        return m_dataArchives.value(package + QLatin1Char('/') + archive);
    }

    // Rewrites the update list with the given text.
    bool writeUpdatesXml(const QByteArray &content, const QString &fileName = QStringLiteral("Updates.xml")) const;
    bool writeFile(const QString &relativePath, const QByteArray &content) const;

    static QByteArray sha1Hex(const QByteArray &data);

private:
    QString m_folder;
    QByteArray m_updatesXml;
    QMap<QString, QByteArray> m_metaArchives;
    QMap<QString, QByteArray> m_dataArchives;
};

#endif // ORLO_TESTS_FIXTUREREPOSITORY_H
