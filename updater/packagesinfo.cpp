/*
 * Keeps the list of installed packages in memory and mirrors it to an XML file. setFileName() and
 * refresh() fill the list through readPackage(), later calls change it and raise the modified
 * flag, and writeToDisk() turns it back into XML through packageElement(). The result of the last
 * read steers the writing too: after a file that was there but did not read, writeToDisk()
 * refuses. Set the file name before changing anything, since refresh() starts from an empty
 * record.
 */
#include "packagesinfo.h"

#include "commaregexp.h"
#include "updaterxmlfile.h"

#include <QDebug>
#include <QFile>

namespace WrenUpdater {

class PackagesInfo::Private
{
public:
    QString errorString;
    int error = NotYetReadError;
    QString fileName;
    QString applicationName;
    QString applicationVersion;
    // Raised by each change, even one that sets the same value, and lowered by a completed write
    // or by refresh().
    bool modified = false;
    QVector<PackageInfo> packageInfos;
    QString writeErrorString;

    void setError(int code, const QString &text)
    {
        error = code;
        errorString = text;
    }
};

namespace {

// Case does not matter, but the word must match in full: "True" is true, while "1", "yes" or an
// empty element is false.
bool isTrue(const QDomElement &element)
{
    return element.text().toLower() == QLatin1String("true");
}

// Takes the child elements in any order. A missing one leaves the default of PackageInfo, a
// repeated one overrides the earlier, and an unknown one is skipped and so is gone after the next
// write, which builds the document anew.
PackageInfo readPackage(const QDomElement &packageElement)
{
    PackageInfo info;
    for (QDomElement child = packageElement.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("Name")) {
            info.name = child.text();
        } else if (tag == QLatin1String("Pixmap")) {
            info.pixmap = child.text();
        } else if (tag == QLatin1String("Title")) {
            info.title = child.text();
        } else if (tag == QLatin1String("Description")) {
            info.description = child.text();
        } else if (tag == QLatin1String("Version")) {
            info.version = child.text();
            info.inheritVersionFrom = child.attribute(QLatin1String("inheritVersionFrom"));
        } else if (tag == QLatin1String("Virtual")) {
            info.virtualComponent = isTrue(child);
        } else if (tag == QLatin1String("ForcedInstallation")) {
            info.forcedInstallation = isTrue(child);
        } else if (tag == QLatin1String("Size")) {
            info.uncompressedSize = child.text().toULongLong();
        } else if (tag == QLatin1String("Dependencies")) {
            info.dependencies = child.text().split(Vireo::commaRegExp(), Qt::SkipEmptyParts);
        } else if (tag == QLatin1String("LastUpdateDate")) {
            // Text that is not an ISO date gives an invalid QDate. packageElement() writes such a
            // date as empty text, which reads back as invalid again, so a package that was never
            // updated survives the round trip.
            info.lastUpdateDate = QDate::fromString(child.text(), Qt::ISODate);
        } else if (tag == QLatin1String("InstallDate")) {
            info.installDate = QDate::fromString(child.text(), Qt::ISODate);
        }
    }
    return info;
}

// Counterpart of readPackage(): a field added to one must be added to the other, or it is lost at
// the next save. The two flags are left out when false, which is what the reader assumes.
QDomElement packageElement(QDomDocument &document, const PackageInfo &info)
{
    QDomElement package = document.createElement(QLatin1String("Package"));
    package.appendChild(createTextElement(document, QLatin1String("Name"), info.name));
    package.appendChild(createTextElement(document, QLatin1String("Pixmap"), info.pixmap));
    package.appendChild(createTextElement(document, QLatin1String("Title"), info.title));
    package.appendChild(createTextElement(document, QLatin1String("Description"), info.description));
    QDomElement version = createTextElement(document, QLatin1String("Version"), info.version);
    if (!info.inheritVersionFrom.isEmpty())
        version.setAttribute(QLatin1String("inheritVersionFrom"), info.inheritVersionFrom);
    package.appendChild(version);
    package.appendChild(createTextElement(document, QLatin1String("LastUpdateDate"),
                                    info.lastUpdateDate.toString(Qt::ISODate)));
    package.appendChild(createTextElement(document, QLatin1String("InstallDate"), info.installDate.toString(Qt::ISODate)));
    package.appendChild(createTextElement(document, QLatin1String("Size"), QString::number(info.uncompressedSize)));
    package.appendChild(createTextElement(document, QLatin1String("Dependencies"),
                                    info.dependencies.join(QLatin1Char(','))));
    if (info.forcedInstallation)
        package.appendChild(createTextElement(document, QLatin1String("ForcedInstallation"), QLatin1String("true")));
    if (info.virtualComponent)
        package.appendChild(createTextElement(document, QLatin1String("Virtual"), QLatin1String("true")));
    return package;
}

} // namespace

PackagesInfo::PackagesInfo(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

PackagesInfo::~PackagesInfo()
{
    writeToDisk();
}

QString PackagesInfo::fileName() const
{
    return d->fileName;
}

void PackagesInfo::setFileName(const QString &fileName)
{
    if (d->fileName == fileName)
        return;
    // This must come before the name changes, because writeToDisk() writes to d->fileName. If it
    // fails, the switch goes on regardless and refresh() drops the changes.
    if (d->modified && !writeToDisk()) {
        qWarning().noquote() << QStringLiteral("Changes to %1 are lost: %2").arg(d->fileName, d->writeErrorString);
    }
    d->fileName = fileName;
    refresh();
}

// With a file name set, a missing file counts as valid, like a target with nothing installed yet.
// Without a name, the same NotYetReadError makes the record invalid.
bool PackagesInfo::isValid() const
{
    if (d->fileName.isEmpty())
        return d->error == NoError;
    return d->error == NoError || d->error == NotYetReadError;
}

int PackagesInfo::error() const
{
    return d->error;
}

QString PackagesInfo::errorString() const
{
    return d->errorString;
}

QString PackagesInfo::applicationName() const
{
    return d->applicationName;
}

void PackagesInfo::setApplicationName(const QString &name)
{
    d->applicationName = name;
    d->modified = true;
}

QString PackagesInfo::applicationVersion() const
{
    return d->applicationVersion;
}

void PackagesInfo::setApplicationVersion(const QString &version)
{
    d->applicationVersion = version;
    d->modified = true;
}

QVector<PackageInfo> PackagesInfo::packageInfos() const
{
    return d->packageInfos;
}

// Exact, case-sensitive search that gives the first hit or -1. refresh() does not filter
// duplicates, so a file listing a name twice yields two entries, and updates and removals touch
// just the first.
int PackagesInfo::findPackageInfo(const QString &name) const
{
    for (int i = 0; i < d->packageInfos.size(); ++i) {
        if (d->packageInfos.at(i).name == name)
            return i;
    }
    return -1;
}

// For a name already in the record this is an update: version and last update date change, and the
// other arguments are ignored. A new entry gets today's install date and an invalid lastUpdateDate
// until updatePackage() sets one.
bool PackagesInfo::installPackage(const QString &name, const QString &version, const QString &title,
                                  const QString &description, const QStringList &dependencies,
                                  bool forcedInstallation, bool virtualComponent, quint64 uncompressedSize,
                                  const QString &inheritVersionFrom)
{
    if (findPackageInfo(name) != -1)
        return updatePackage(name, version, QDate::currentDate());

    PackageInfo info;
    info.name = name;
    info.version = version;
    info.inheritVersionFrom = inheritVersionFrom;
    info.title = title;
    info.description = description;
    info.dependencies = dependencies;
    info.installDate = QDate::currentDate();
    info.forcedInstallation = forcedInstallation;
    info.virtualComponent = virtualComponent;
    info.uncompressedSize = uncompressedSize;
    d->packageInfos.append(info);
    d->modified = true;
    return true;
}

bool PackagesInfo::updatePackage(const QString &name, const QString &version, const QDate &date)
{
    const int index = findPackageInfo(name);
    if (index == -1)
        return false;
    d->packageInfos[index].version = version;
    d->packageInfos[index].lastUpdateDate = date;
    d->modified = true;
    return true;
}

bool PackagesInfo::removePackage(const QString &name)
{
    const int index = findPackageInfo(name);
    if (index == -1)
        return false;
    d->packageInfos.remove(index);
    d->modified = true;
    return true;
}

void PackagesInfo::clearPackageInfos()
{
    d->packageInfos.clear();
    d->modified = true;
    emit reset();
}

bool PackagesInfo::isModified() const
{
    return d->modified;
}

// True does not prove that a file was written: an empty record with no file on disk also succeeds,
// and isModified() then stays as it was.
bool PackagesInfo::writeToDisk()
{
    if (!d->modified)
        return true;
    // An empty record never creates a file; an existing one is emptied.
    if (d->packageInfos.isEmpty() && !QFile::exists(d->fileName))
        return true;

    QDomDocument document;
    QDomElement root = document.createElement(QLatin1String("Packages"));
    document.appendChild(root);
    root.appendChild(createTextElement(document, QLatin1String("ApplicationName"), d->applicationName));
    root.appendChild(createTextElement(document, QLatin1String("ApplicationVersion"), d->applicationVersion));
    for (const PackageInfo &info : qAsConst(d->packageInfos))
        root.appendChild(packageElement(document, info));

    // A file that did not read holds packages this record does not know:
    // writing the record over it would lose them.
    const bool unreadable = d->error == CouldNotReadPackageFileError || d->error == InvalidXmlError
            || d->error == InvalidContentError;
    // Preset for the two cases refused before writeXmlFile() runs. The || below stops at the first
    // hit, so an unreadable file is not touched. The refusal lasts until a refresh() reads the
    // file or finds it missing.
    QString reason = unreadable ? tr("The file could not be read and is kept as it is.") : tr("No file name set.");
    if (unreadable || d->fileName.isEmpty() || !writeXmlFile(d->fileName, document, 4, &reason)) {
        d->writeErrorString = tr("Could not write %1: %2").arg(d->fileName, reason);
        qWarning().noquote() << d->writeErrorString;
        return false;
    }
    d->writeErrorString.clear();
    d->modified = false;
    return true;
}

QString PackagesInfo::writeErrorString() const
{
    return d->writeErrorString;
}

// Replaces the record with what the file holds and drops unsaved changes. Each way out sets the
// error state before it emits reset(), so a directly connected slot sees the final state.
void PackagesInfo::refresh()
{
    d->applicationName.clear();
    d->applicationVersion.clear();
    d->packageInfos.clear();
    d->modified = false;

    const XmlFileContent content = readXmlFile(d->fileName);
    switch (content.status) {
    case XmlFileContent::Missing:
        // Missing is not among the errors that block writing, so writeToDisk() may create the file
        // later.
        d->setError(NotYetReadError, tr("The file %1 does not exist.").arg(d->fileName));
        emit reset();
        return;
    case XmlFileContent::CannotOpen:
        d->setError(CouldNotReadPackageFileError, tr("Could not open %1.").arg(d->fileName));
        emit reset();
        return;
    case XmlFileContent::ParseError:
        d->setError(InvalidXmlError, tr("Parse error in %1 at %2, %3: %4").arg(d->fileName,
            QString::number(content.line), QString::number(content.column), content.parseMessage));
        emit reset();
        return;
    case XmlFileContent::Read:
        break;
    }

    const QDomElement root = content.document.documentElement();
    if (root.tagName() != QLatin1String("Packages")) {
        d->setError(InvalidContentError, tr("%1 contains invalid content: %2").arg(d->fileName,
            tr("Root element %1 unexpected, should be 'Packages'.").arg(root.tagName())));
        emit reset();
        return;
    }

    // Entries keep the order of the file. A Package element without child nodes is skipped, as it
    // would give an entry with an empty name.
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("ApplicationName"))
            d->applicationName = child.text();
        else if (tag == QLatin1String("ApplicationVersion"))
            d->applicationVersion = child.text();
        else if (tag == QLatin1String("Package") && child.hasChildNodes())
            d->packageInfos.append(readPackage(child));
    }
    d->setError(NoError, QString());
    emit reset();
}

} // namespace WrenUpdater
