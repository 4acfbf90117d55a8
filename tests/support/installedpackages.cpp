/*
 * Streams the package list as XML straight into the target file, so a failure partway can leave an
 * incomplete record on disk.
 */
#include "installedpackages.h"

#include <QFile>
#include <QXmlStreamWriter>

bool writeInstalledPackages(const QString &path, const QList<InstalledPackage> &packages,
                            const QString &applicationName)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Packages"));
    xml.writeTextElement(QStringLiteral("ApplicationName"), applicationName);
    xml.writeTextElement(QStringLiteral("ApplicationVersion"), QStringLiteral("1.0"));
    for (const InstalledPackage &package : packages) {
        xml.writeStartElement(QStringLiteral("Package"));
        xml.writeTextElement(QStringLiteral("Name"), package.name);
        xml.writeTextElement(QStringLiteral("Title"), package.name);
        xml.writeStartElement(QStringLiteral("Version"));
        // The attribute has to come before writeCharacters(): QXmlStreamWriter takes attributes
        // only directly after a start element.
        if (!package.inheritVersionFrom.isEmpty())
            xml.writeAttribute(QStringLiteral("inheritVersionFrom"), package.inheritVersionFrom);
        xml.writeCharacters(package.version);
        xml.writeEndElement();
        // A default-made QDate is invalid, so a package without an update date gets no
        // LastUpdateDate element.
        if (package.lastUpdateDate.isValid())
            xml.writeTextElement(QStringLiteral("LastUpdateDate"), package.lastUpdateDate.toString(Qt::ISODate));
        xml.writeTextElement(QStringLiteral("InstallDate"), QStringLiteral("2020-01-01"));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // Flushing pushes the buffered bytes out, so that a late write error, such as a full disk,
    // still turns the result false.
    return file.flush() && !xml.hasError();
}
