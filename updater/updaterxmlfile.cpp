#include "updaterxmlfile.h"

#include <QFile>
#include <QSaveFile>

namespace WrenUpdater {

XmlFileContent readXmlFile(const QString &fileName)
{
    XmlFileContent content;
    QFile file(fileName);
    if (!file.exists()) {
        content.status = XmlFileContent::Missing;
        return content;
    }
    if (!file.open(QIODevice::ReadOnly)) {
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

bool writeXmlFile(const QString &fileName, const QDomDocument &document, int indent, QString *errorString)
{
    // toByteArray gives UTF-8 whatever the locale, as long as the document
    // carries no declaration naming another encoding.
    const QByteArray data = document.toByteArray(indent);

    // Unbuffered, so that a short write (a full disk) shows in write()'s
    // result instead of vanishing in the flush before the commit.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(data) != data.size()
            || !file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}

} // namespace WrenUpdater
