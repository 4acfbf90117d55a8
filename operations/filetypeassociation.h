#ifndef VIREO_FILETYPEASSOCIATION_H
#define VIREO_FILETYPEASSOCIATION_H

#include "updateoperation.h"

#include <QString>

namespace Vireo {

// What a file type's registration is on a Linux desktop: a shared-mime-info
// package that declares the type with its extension's glob, a desktop entry
// for the command, and the default-application line of mimeapps.list that
// opens the type with it; the MIME database is updated when
// update-mime-database exists. Each file written is recorded in the
// operation's values, with what it replaced, so that undo takes back exactly
// that, and leaves what someone changed since.
class FileTypeAssociation
{
public:
    struct Type
    {
        QString progId;
        QString extension;
        QString command;
        QString description;
        QString mimeType;
        QString icon;
        bool allUsers = false;
    };

    // The MIME type the registration declares: the content type given, or
    // one made from the identifier. Empty, with the reason, for texts that
    // would bring lines or markup of their own.
    static QString mimeTypeFor(const QString &contentType, const QString &progId, QString *errorText);
    static bool isOneLine(const QString &text);

    FileTypeAssociation(Operation *operation, const Type &type);

    bool write(QString *errorText);
    void undo();

private:
    QString dataFolder() const;
    QString configFolder() const;
    QByteArray mimePackage() const;
    QByteArray desktopEntry() const;
    QByteArray defaultApplicationLine() const;
    bool writeRecorded(const QString &key, const QString &path, const QByteArray &content, QString *errorText);
    void undoRecorded(const QString &key, const QByteArray &content);
    bool setDefaultApplication(QString *errorText);
    void undoDefaultApplication();
    void updateMimeDatabase();

    Operation *m_operation;
    Type m_type;
};

} // namespace Vireo

#endif // VIREO_FILETYPEASSOCIATION_H
