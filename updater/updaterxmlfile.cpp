/*
 * Loads an XML file into a DOM document and writes one back, with helpers for text elements and
 * file permissions. Reading returns its outcome as a status, with message, line and column for a
 * parse error. Writing serialises the document first, then sends it through WrenSaveFile with the
 * permissions of the file being replaced.
 */
#include "updaterxmlfile.h"

#include "regularfile.h"
#include "wrensavefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace WrenUpdater {

XmlFileContent readXmlFile(const QString &fileName)
{
    XmlFileContent content;
    QFile file(fileName);
    // Missing is kept apart from CannotOpen because a caller may accept it:
    // UpdateSourcesInfo::refresh() takes a missing file as an empty list.
    if (!file.exists()) {
        content.status = XmlFileContent::Missing;
        return content;
    }
    // The irregular-file test stands first so that a path it reports is never opened.
    if (Vireo::isIrregularFile(fileName) || !file.open(QIODevice::ReadOnly)) {
        content.status = XmlFileContent::CannotOpen;
        return content;
    }
    if (!content.document.setContent(&file, &content.parseMessage, &content.line, &content.column)) {
        content.status = XmlFileContent::ParseError;
        return content;
    }
    content.status = XmlFileContent::Read;
    return content;
}

QDomElement createTextElement(QDomDocument &document, const QString &tag, const QString &text)
{
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    return element;
}

QFile::Permissions replacementPermissions(const QString &fileName)
{
    const QFileInfo existing(fileName);
    if (existing.exists())
        return existing.permissions();
    // On Unix these flags amount to mode 0644.
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
        | QFile::ReadOther;
}

bool writeXmlFile(const QString &fileName, const QDomDocument &document, int indent, QString *errorString)
{
    // toByteArray gives UTF-8 whatever the locale, as long as the document
    // carries no declaration naming another encoding.
    const QByteArray data = document.toByteArray(indent);

    WrenSaveFile file(fileName);
    file.setPermissions(replacementPermissions(fileName));

    // Unbuffered, so that a short write (a full disk) shows in write()'s
    // result instead of vanishing in the flush before the commit.
    QString failure;
    // Each step runs only if the one before succeeded, so a short write never reaches commit() and
    // cannot replace the target.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        failure = file.errorString().isEmpty()
                ? QCoreApplication::translate("WrenUpdater", "Could not create a temporary file beside it.")
                : file.errorString();
    } else if (file.write(data) != data.size()) {
        failure = file.errorString();
    } else if (!file.commit(WrenSaveFile::ReplaceTarget)) {
        failure = file.errorString();
    }
    if (failure.isEmpty())
        return true;
    if (errorString)
        *errorString = failure;
    return false;
}

} // namespace WrenUpdater
