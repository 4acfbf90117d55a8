/*
 * Turns an update list into an application name, a version and one record per package, held in
 * data that copies of UpdatesInfo share. setFileName() clears the old results and calls
 * parseFile(), which reads through UpdateListReader, checks the root element and passes
 * PackageUpdate elements to parsePackageUpdateElement(). The first error ends the parse. Records
 * appended before it stay in the list, so isValid() has to be asked before the list is taken as
 * complete.
 */
#include "updatesinfo.h"

#include "updatesinfo_p.h"
#include "updatelistreader.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QVariantHash>

namespace WrenUpdater {

// Only records the error; the caller must still return. parsePackageUpdateElement() returns false
// after it, and parseFile() then stops without touching the code or text.
void UpdatesInfoData::setInvalidContentError(const QString &detail)
{
    error = UpdatesInfo::InvalidContentError;
    errorMessage = tr("Updates.xml contains invalid content: %1").arg(detail);
}

// Appends to updateInfoList without clearing it, so the caller must have emptied the results
// first, as setFileName() does.
void UpdatesInfoData::parseFile(const QString &updateXmlFile)
{
    QFile file(updateXmlFile);
    // A FIFO or a device would block the open or never end: only files are read.
    if (!QFileInfo(updateXmlFile).isFile() || !file.open(QIODevice::ReadOnly)) {
        error = UpdatesInfo::FileUnreadableError;
        errorMessage = tr("Could not read \"%1\"").arg(updateXmlFile);
        return;
    }

    UpdateListReader reader;
    // A list refused for its size, depth or entity expansion ends as XmlParseError too, just like
    // malformed XML; the reader's text tells them apart.
    if (!reader.read(&file)) {
        error = UpdatesInfo::XmlParseError;
        errorMessage = tr("Parse error in %1 at %2, %3: %4").arg(updateXmlFile).arg(reader.errorLine())
                           .arg(reader.errorColumn()).arg(reader.errorString());
        return;
    }

    const QDomDocument document = reader.document();
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("Updates")) {
        setInvalidContentError(tr("Root element %1 unexpected, should be \"Updates\".").arg(root.tagName()));
        return;
    }

    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Comments and text between the elements convert to a null element and are skipped.
        const QDomElement element = node.toElement();
        if (element.isNull())
            continue;
        const QString tag = element.tagName();
        if (tag == QLatin1String("ApplicationName")) {
            applicationName = element.text();
        } else if (tag == QLatin1String("ApplicationVersion")) {
            applicationVersion = element.text();
        } else if (tag == QLatin1String("PackageUpdate")) {
            if (!parsePackageUpdateElement(element))
                return;
        }
    }

    // Tested after the loop because the element may stand anywhere below the root. One that is
    // present but empty counts as missing too.
    if (applicationName.isEmpty()) {
        setInvalidContentError(tr("ApplicationName element is missing."));
        return;
    }
    if (applicationVersion.isEmpty()) {
        setInvalidContentError(tr("ApplicationVersion element is missing."));
        return;
    }

    errorMessage.clear();
    error = UpdatesInfo::NoError;
}

bool UpdatesInfoData::parsePackageUpdateElement(const QDomElement &updateElement)
{
    if (updateElement.isNull())
        return false;

    // QLocale names look like de_DE, here lowered to de_de. A description marked de_DE or DE_de
    // therefore matches, but one marked just de does not.
    const QString localeName = QLocale().name().toLower();
    UpdateInfo info;
    for (QDomNode node = updateElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement child = node.toElement();
        if (child.isNull())
            continue;

        const QString tag = child.tagName();
        if (tag == QLatin1String("ReleaseNotes")) {
            info.data.insert(tag, QUrl(child.text()));
        } else if (tag == QLatin1String("Licenses")) {
            // Maps license name to file, so a repeated name keeps the last file. Without any
            // License child the key is left out altogether.
            QVariantHash licenses;
            for (QDomElement license = child.firstChildElement(QStringLiteral("License")); !license.isNull();
                 license = license.nextSiblingElement(QStringLiteral("License"))) {
                licenses.insert(license.attribute(QStringLiteral("name")), license.attribute(QStringLiteral("file")));
            }
            if (!licenses.isEmpty())
                info.data.insert(tag, licenses);
        } else if (tag == QLatin1String("Version")) {
            info.data.insert(tag, child.text());
            info.data.insert(QStringLiteral("inheritVersionFrom"), child.attribute(QStringLiteral("inheritVersionFrom")));
        } else if (tag == QLatin1String("UpdateFile")) {
            // Sizes are kept as attribute strings, empty where the attribute is absent; the
            // element's own text is not stored.
            info.data.insert(QStringLiteral("CompressedSize"), child.attribute(QStringLiteral("CompressedSize")));
            info.data.insert(QStringLiteral("UncompressedSize"), child.attribute(QStringLiteral("UncompressedSize")));
        } else if (tag == QLatin1String("Description")) {
            // The translation for the user's language wins wherever it
            // stands; otherwise the first untranslated description.
            const QString language = child.attribute(QStringLiteral("xml:lang")).toLower();
            // For the locale de_DE, take A without a language, B marked de_DE and C without a
            // language: A is stored, B replaces it, and C is skipped because the key exists. With
            // B first, A and C are both skipped. Other languages are ignored.
            if (language.isEmpty()) {
                if (!info.data.contains(tag))
                    info.data.insert(tag, child.text());
            } else if (language == localeName) {
                info.data.insert(tag, child.text());
            }
        } else {
            // Name and ReleaseDate arrive here as well. The tag itself is the key, so a repeated
            // element overwrites the earlier text.
            info.data.insert(tag, child.text());
        }
    }

    // These checks ask only whether the key is there, so an empty element passes.
    if (!info.data.contains(QStringLiteral("Name"))) {
        setInvalidContentError(tr("PackageUpdate element without Name"));
        return false;
    }
    if (!info.data.contains(QStringLiteral("Version"))) {
        setInvalidContentError(tr("PackageUpdate element without Version"));
        return false;
    }
    if (!info.data.contains(QStringLiteral("ReleaseDate"))) {
        setInvalidContentError(tr("PackageUpdate element without ReleaseDate"));
        return false;
    }

    // Appended last, so a record lacking a required key never enters the list.
    updateInfoList.append(info);
    return true;
}

UpdatesInfo::UpdatesInfo()
    : d(new UpdatesInfoData)
{
}

// Defaulted here rather than in the header, where UpdatesInfoData is only declared:
// QSharedDataPointer needs the complete type to copy and delete it.
UpdatesInfo::UpdatesInfo(const UpdatesInfo &other) = default;
UpdatesInfo &UpdatesInfo::operator=(const UpdatesInfo &other) = default;
UpdatesInfo::~UpdatesInfo() = default;

void UpdatesInfo::setFileName(const QString &fileName)
{
    // Using d in a non-const method detaches it, so other copies keep their own results. The same
    // name is not read again, even if the file has changed or the last parse failed.
    if (d->fileName == fileName)
        return;

    d->applicationName.clear();
    d->applicationVersion.clear();
    d->updateInfoList.clear();
    d->fileName = fileName;
    d->parseFile(fileName);
}

QString UpdatesInfo::fileName() const
{
    return d->fileName;
}

bool UpdatesInfo::isValid() const
{
    return d->error == NoError;
}

int UpdatesInfo::error() const
{
    return d->error;
}

QString UpdatesInfo::errorString() const
{
    return d->errorMessage;
}

QString UpdatesInfo::applicationName() const
{
    return d->applicationName;
}

QString UpdatesInfo::applicationVersion() const
{
    return d->applicationVersion;
}

int UpdatesInfo::updateInfoCount() const
{
    return d->updateInfoList.size();
}

QList<UpdateInfo> UpdatesInfo::updatesInfo() const
{
    return d->updateInfoList;
}

} // namespace WrenUpdater
