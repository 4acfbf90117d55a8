#ifndef ORLO_TESTS_PRODUCTFIXTURE_H
#define ORLO_TESTS_PRODUCTFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// A product laid out as its packager keeps it (config/config.xml and one
// packages/<name> folder per component with meta/package.xml, an install
// script and data/), turned by the example packager into an offline
// installer and an online repository: the same components both ways.
class ProductFixture
{
public:
    struct Component {
        QString name;
        QString version = QStringLiteral("1.0.0");
        // Packed into the component's one data archive; none when empty.
        QMap<QString, QByteArray> data;
        // The body of the script's createOperations; no script when empty.
        QString operations;
        QString dependencies;
        // Further package.xml elements as written, such as AutoDependOn.
        QString extraElements;
    };

    // Writes the product below the folder; false with errorString() when
    // that failed.
    bool write(const QString &folder, const QList<Component> &components,
               const QString &extraConfigElements = QString());

    enum OfflineSwitch {
        PackagerDefault,     // offline-only unless the configuration names a repository
        FetchesRepositories, // also fetches the repositories it is given
    };

    // A copy of the base executable with the whole product appended.
    bool writeOfflineInstaller(const QString &baseExecutable, const QString &target,
                               OfflineSwitch offlineSwitch = PackagerDefault);
    // A copy with the configuration alone: every component comes from a repository.
    bool writeOnlineInstaller(const QString &baseExecutable, const QString &target);
    bool writeRepository(const QString &folder);

    QString errorString() const { return m_error; }

    // The configuration element that names the repository in that folder,
    // for write(): the maintenance tool then knows it too.
    static QString repositoryElement(const QString &folder);

    // A script body that extracts the component's archive, then runs the lines.
    static QString withArchive(const QString &lines)
    {
        return QStringLiteral("component.createOperations();\n") + lines;
    }

private:
    QByteArray configXml() const;

    QString m_folder;
    QString m_extraConfig;
    QString m_error;
};

#endif // ORLO_TESTS_PRODUCTFIXTURE_H
