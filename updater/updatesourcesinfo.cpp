/*
 * Keeps a list of update sources in memory and in step with an XML file. addUpdateSourceInfo()
 * changes the list and sets the modified flag; refresh() and the destructor call writeToDisk(),
 * which saves only while that flag is set. After a successful save, refresh() replaces the list
 * with what the file holds. It emits reset() on every path, so listeners must look at error() to
 * learn how it went.
 */
#include "updatesourcesinfo.h"

#include "updaterxmlfile.h"

#include <QDebug>

#include <algorithm>

namespace WrenUpdater {

class UpdateSourcesInfo::Private
{
public:
    bool modified = false;
    int error = NotYetReadError;
    QString fileName;
    QString errorString;
    QList<UpdateSourceInfo> updateSources;

    void setError(int code, const QString &text)
    {
        error = code;
        errorString = text;
    }
};

namespace {

// Markup in a description survives unescaped in CDATA sections. "]]>" would
// end a section early, so the text is cut there into sections that read back
// as one text.
QDomElement cdataElement(QDomDocument &document, const QString &tag, const QString &text)
{
    static const QString sectionEnd = QStringLiteral("]]>");
    QDomElement element = document.createElement(tag);
    QString rest = text;
    // For "a]]>b" the match is at 1, so the first section takes the three characters "a]]" and
    // ">b" remains for the last. No section then holds the whole end mark, and the rest gets
    // shorter on each pass.
    for (int end = rest.indexOf(sectionEnd); end != -1; end = rest.indexOf(sectionEnd)) {
        element.appendChild(document.createCDATASection(rest.left(end + 2)));
        rest = rest.mid(end + 2);
    }
    element.appendChild(document.createCDATASection(rest));
    return element;
}

// Unknown tags are ignored, absent ones leave their field empty, and a repeated one overwrites.
// text() joins adjacent CDATA sections, which undoes the cutting in cdataElement(). The priority
// is not in the file and stays -1, so file order already satisfies the sort order.
UpdateSourceInfo readUpdateSource(const QDomElement &sourceElement)
{
    UpdateSourceInfo info;
    for (QDomElement child = sourceElement.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("Name"))
            info.name = child.text();
        else if (tag == QLatin1String("Title"))
            info.title = child.text();
        else if (tag == QLatin1String("Description"))
            info.description = child.text();
        else if (tag == QLatin1String("Url"))
            info.url = QUrl(child.text());
    }
    return info;
}

} // namespace

UpdateSourcesInfo::UpdateSourcesInfo(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

UpdateSourcesInfo::~UpdateSourcesInfo()
{
    // Last chance to save. The result has no one to go to, but writeToDisk() logs a failure
    // itself.
    writeToDisk();
}

QString UpdateSourcesInfo::fileName() const
{
    return d->fileName;
}

void UpdateSourcesInfo::setFileName(const QString &fileName)
{
    if (d->fileName == fileName)
        return;
    d->fileName = fileName;
    refresh();
}

bool UpdateSourcesInfo::isValid() const
{
    return d->error == NoError;
}

int UpdateSourcesInfo::error() const
{
    return d->error;
}

QString UpdateSourcesInfo::errorString() const
{
    return d->errorString;
}

int UpdateSourcesInfo::updateSourceInfoCount() const
{
    return d->updateSources.count();
}

UpdateSourceInfo UpdateSourcesInfo::updateSourceInfo(int index) const
{
    // An index out of range gives a default-constructed source instead of failing.
    return d->updateSources.value(index);
}

void UpdateSourcesInfo::addUpdateSourceInfo(const UpdateSourceInfo &info)
{
    // Since equality ignores the priority, adding a known source with a new priority changes
    // nothing and emits nothing.
    if (d->updateSources.contains(info))
        return;
    d->updateSources.append(info);
    // Stable, so equal priorities keep the order in which they were added: a new 5 joining 5 and 1
    // lands between them. The comparison must stay strict, as std::stable_sort requires.
    std::stable_sort(d->updateSources.begin(), d->updateSources.end(),
                     [](const UpdateSourceInfo &left, const UpdateSourceInfo &right) {
                         return left.priority > right.priority;
                     });
    emit updateSourceInfoAdded(info);
    d->modified = true;
}

bool UpdateSourcesInfo::isModified() const
{
    return d->modified;
}

void UpdateSourcesInfo::setModified(bool modified)
{
    d->modified = modified;
}

void UpdateSourcesInfo::refresh()
{
    // Reading now would lose the changes that could not be saved.
    if (!writeToDisk()) {
        // The list keeps its unsaved entries, and the error set by writeToDisk() remains.
        emit reset();
        return;
    }
    // Cleared before the read, so each failure below leaves an empty list.
    d->updateSources.clear();

    const XmlFileContent content = readXmlFile(d->fileName);
    switch (content.status) {
    case XmlFileContent::Missing:
        d->setError(NoError, QString());
        emit reset();
        return;
    case XmlFileContent::CannotOpen:
        d->setError(CouldNotReadSourceFileError, tr("Could not read \"%1\"").arg(d->fileName));
        emit reset();
        return;
    case XmlFileContent::ParseError:
        // The multi-argument arg() fills all places in one pass, so a "%1" within the file name is
        // not replaced in turn. It takes strings only, hence the converted numbers.
        d->setError(InvalidXmlError, tr("XML Parse error in %1 at %2, %3: %4").arg(d->fileName,
            QString::number(content.line), QString::number(content.column), content.parseMessage));
        emit reset();
        return;
    case XmlFileContent::Read:
        break;
    }

    const QDomElement root = content.document.documentElement();
    if (root.tagName() != QLatin1String("UpdateSources")) {
        d->setError(InvalidContentError, tr("%1 contains invalid content: %2").arg(d->fileName,
            tr("Root element %1 unexpected, should be \"UpdateSources\"").arg(root.tagName())));
        emit reset();
        return;
    }

    for (QDomElement child = root.firstChildElement(QLatin1String("UpdateSource")); !child.isNull();
         child = child.nextSiblingElement(QLatin1String("UpdateSource"))) {
        // An element without children is skipped instead of becoming a blank source. No duplicate
        // check or added signal here; reset() announces the whole list.
        if (child.hasChildNodes())
            d->updateSources.append(readUpdateSource(child));
    }
    d->setError(NoError, QString());
    emit reset();
}

// True also when there was nothing to save or no file name is set; false only when a write failed.
bool UpdateSourcesInfo::writeToDisk()
{
    if (!d->modified || d->fileName.isEmpty())
        return true;
    // A successful save lifts only an earlier save error. A read error such as InvalidXmlError
    // stays until refresh() reads the file again.
    const bool hadSaveError = d->error == CouldNotSaveChangesError;

    QDomDocument document;
    QDomElement root = document.createElement(QLatin1String("UpdateSources"));
    document.appendChild(root);
    for (const UpdateSourceInfo &info : qAsConst(d->updateSources)) {
        QDomElement source = document.createElement(QLatin1String("UpdateSource"));
        source.appendChild(createTextElement(document, QLatin1String("Name"), info.name));
        source.appendChild(createTextElement(document, QLatin1String("Title"), info.title));
        // Only a description whose very first character is "<" goes into CDATA; others are escaped
        // on writing. Both forms read back as the same text.
        if (info.description.startsWith(QLatin1Char('<')))
            source.appendChild(cdataElement(document, QLatin1String("Description"), info.description));
        else
            source.appendChild(createTextElement(document, QLatin1String("Description"), info.description));
        source.appendChild(createTextElement(document, QLatin1String("Url"), info.url.toString()));
        root.appendChild(source);
    }

    QString reason;
    if (!writeXmlFile(d->fileName, document, 2, &reason)) {
        // The modified flag stays set, so the next refresh() or the destructor tries again.
        d->setError(CouldNotSaveChangesError, tr("Could not save changes to \"%1\": %2").arg(d->fileName, reason));
        qWarning().noquote() << d->errorString;
        return false;
    }
    if (hadSaveError)
        d->setError(NoError, QString());
    d->modified = false;
    return true;
}

} // namespace WrenUpdater
