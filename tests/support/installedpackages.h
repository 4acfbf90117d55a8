#ifndef ORLO_TESTS_INSTALLEDPACKAGES_H
#define ORLO_TESTS_INSTALLEDPACKAGES_H

#include <QDate>
#include <QList>
#include <QString>

// One package of an installed-packages record written by a test.
struct InstalledPackage
{
    QString name;
    QString version;
    QDate lastUpdateDate;
    QString inheritVersionFrom;
};

// Writes an installed-packages record ("components.xml" form) with these
// packages; false when the file cannot be written.
bool writeInstalledPackages(const QString &path, const QList<InstalledPackage> &packages,
                            const QString &applicationName = QStringLiteral("Fixture"));

#endif // ORLO_TESTS_INSTALLEDPACKAGES_H
