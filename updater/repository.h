#ifndef VIREO_REPOSITORY_H
#define VIREO_REPOSITORY_H

#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace Vireo {

// One online or local repository: its address, whether it comes from the installer's
// configuration, whether it is fetched, and its credentials. A plain value, kept in
// sets, carried in QVariant and stored in the maintenance ini through its stream form.
class Repository
{
public:
    Repository();
    Repository(const Repository &other);
    Repository(const QUrl &url, bool isDefault);
    Repository &operator=(const Repository &other);

    // What a user typed on the command line or in a script: http, https, ftp and file
    // addresses as URLs, an existing local path as a file URL; credentials embedded in
    // the address move into the user name and password.
    static Repository fromUserInput(const QString &repositoryUrl);

    bool isValid() const;
    bool isDefault() const;

    QUrl url() const;
    void setUrl(const QUrl &url);

    bool isEnabled() const;
    void setEnabled(bool enabled);

    QString username() const;
    void setUsername(const QString &username);

    QString password() const;
    void setPassword(const QString &password);

    // The display name, or the address without its credentials when there is none.
    QString displayName() const;
    void setDisplayName(const QString &displayName);

    bool operator==(const Repository &other) const;
    bool operator!=(const Repository &other) const;

private:
    friend QDataStream &operator<<(QDataStream &stream, const Repository &repository);
    static void registerMetaType();

    QUrl m_url;
    bool m_default;
    bool m_enabled;
    QString m_username;
    QString m_password;
    QString m_displayName;
};

uint qHash(const Repository &repository, uint seed = 0);

QDataStream &operator<<(QDataStream &stream, const Repository &repository);
QDataStream &operator>>(QDataStream &stream, Repository &repository);

} // namespace Vireo

Q_DECLARE_METATYPE(Vireo::Repository)

#endif // VIREO_REPOSITORY_H
