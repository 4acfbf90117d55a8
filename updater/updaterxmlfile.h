#ifndef WRENUPDATER_UPDATERXMLFILE_H
#define WRENUPDATER_UPDATERXMLFILE_H

#include <QDomDocument>
#include <QFile>
#include <QString>

namespace WrenUpdater {

// Reading and writing the updater library's own XML files (installed packages,
// update sources). Each file keeps its own error codes and texts; these
// helpers only say what went wrong.

struct XmlFileContent
{
    enum Status { Read, Missing, CannotOpen, ParseError };

    Status status = Missing;
    QDomDocument document;
    QString parseMessage;
    int line = 0;
    int column = 0;
};

XmlFileContent readXmlFile(const QString &fileName);

// An element holding one text node, also when the text is empty.
QDomElement createTextElement(QDomDocument &document, const QString &tag, const QString &text);

// The permissions a file written anew should get: those of the file it
// replaces, else readable by all and writable by its owner.
QFile::Permissions replacementPermissions(const QString &fileName);

// Writes the document as UTF-8 without an XML declaration. The file is
// replaced only once everything is written; on failure the old file stays as
// it was and the reason goes to errorString.
bool writeXmlFile(const QString &fileName, const QDomDocument &document, int indent, QString *errorString);

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATERXMLFILE_H
