/*
 * Lays out an online repository on disk and keeps its archives in memory for comparison. For each
 * package build() packs the metadata and data archives with FixtureTools, writes them below the
 * folder and adds an entry to the update list, which is written last. All files go through
 * writeFile(), which works relative to the folder that build() sets. The first failure ends the
 * build and leaves the files written so far.
 */
#include "fixturerepository.h"

#include "fixturetools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

FixtureRepository::Package FixtureRepository::package(const QString &name, const QStringList &dataArchives)
{
    Package result;
    result.name = name;
    result.dataArchives = dataArchives;
    return result;
}

QByteArray FixtureRepository::sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

bool FixtureRepository::writeFile(const QString &relativePath, const QByteArray &content) const
{
    const QString path = m_folder + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // True only when the whole content was accepted; an existing file is replaced.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool FixtureRepository::writeUpdatesXml(const QByteArray &content, const QString &fileName) const
{
    return writeFile(fileName, content);
}

bool FixtureRepository::build(const QString &folder, const QList<Package> &packages, const QString &extraUpdatesXml)
{
    // Set before anything is written, because writeFile() puts its relative paths below it.
    m_folder = folder;
    QDir().mkpath(folder);
    // Scratch files go beside the repository, not into it: "repo" gets "repo-work".
    const QString work = folder + QLatin1String("-work");
    QDir().mkpath(work);

    QByteArray xml = "<Updates>\n<ApplicationName>{AnyApplication}</ApplicationName>\n"
                     "<ApplicationVersion>1.0.0</ApplicationVersion>\n<Checksum>true</Checksum>\n";
    // The extra text stands between the header elements and the first package entry.
    xml += extraUpdatesXml.toUtf8();
    for (const Package &package : packages) {
        // Used for paths inside the archive and in the repository alike: package "a" in version
        // "1.0" gives "a/license.txt" in the archive and "a/1.0meta.7z" on disk.
        const QString prefix = package.name + QLatin1Char('/');
        QMap<QString, QByteArray> metaFiles;
        metaFiles.insert(prefix + QLatin1String("installscript.qs"),
                         "function Component() {}\nComponent.prototype.createOperations = function() {"
                         " component.createOperations(); }\n");
        metaFiles.insert(prefix + QLatin1String("license.txt"), "Licence of " + package.name.toUtf8() + "\n");
        metaFiles.insert(prefix + QLatin1String("page.ui"),
                         "<ui version=\"4.0\"><class>Page</class><widget class=\"QWidget\" name=\"Page\"/></ui>\n");
        const QByteArray meta = FixtureTools::make7zArchive(work, metaFiles);
        // An empty array is how make7zArchive() reports a failure.
        if (meta.isEmpty())
            return false;
        m_metaArchives.insert(package.name, meta);
        if (!writeFile(prefix + package.version + QLatin1String("meta.7z"), meta)
            || !writeFile(prefix + QLatin1String("meta.7z"), meta)) {
            return false;
        }

        for (const QString &archiveName : package.dataArchives) {
            QMap<QString, QByteArray> dataFiles;
            // The text names the package and the archive, so different archives have different
            // contents. Package "a" with archive "x.7z" gets the file "a/x.7z.txt".
            dataFiles.insert(QStringLiteral("%1/%2.txt").arg(package.name, archiveName),
                             "Data of " + package.name.toUtf8() + " in " + archiveName.toUtf8() + "\n");
            const QByteArray data = FixtureTools::make7zArchive(work, dataFiles);
            if (data.isEmpty())
                return false;
            // The key has to match the one dataArchive() builds: package, slash, archive name.
            m_dataArchives.insert(prefix + archiveName, data);
            // The checksum file holds the 40 hex digits alone, without a file name or a newline.
            if (!writeFile(prefix + archiveName, data) || !writeFile(prefix + archiveName + QLatin1String(".sha1"), sha1Hex(data)))
                return false;
        }

        xml += "<PackageUpdate>\n<Name>" + package.name.toUtf8() + "</Name>\n<DisplayName>" + package.name.toUtf8()
            + "</DisplayName>\n<Version>" + package.version.toUtf8() + "</Version>\n<ReleaseDate>2026-12-01</ReleaseDate>\n"
            + "<Script>installscript.qs</Script>\n<Licenses><License name=\"Licence\" file=\"license.txt\"/></Licenses>\n"
            + "<UserInterfaces><UserInterface>page.ui</UserInterface></UserInterfaces>\n";
        if (!package.dataArchives.isEmpty())
            xml += "<DownloadableArchives>" + package.dataArchives.join(QLatin1Char(',')).toUtf8() + "</DownloadableArchives>\n";
        // The test is for null, not for empty: an override that is empty but not null writes an
        // empty SHA1 element. A null one leaves the choice to withMetaSha1, and when that is false
        // the entry has no SHA1 at all.
        if (!package.metaSha1Override.isNull())
            xml += "<SHA1>" + package.metaSha1Override + "</SHA1>\n";
        else if (package.withMetaSha1)
            xml += "<SHA1>" + sha1Hex(meta) + "</SHA1>\n";
        xml += "</PackageUpdate>\n";
    }
    xml += "</Updates>\n";
    // Reached only when all packages were built. A later writeUpdatesXml() changes the file but
    // not this copy.
    m_updatesXml = xml;
    return writeUpdatesXml(xml);
}
