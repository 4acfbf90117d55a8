#include "repository.h"

#include "loggableurl.h"
#include "secretprotection.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace Vireo {

Repository::Repository()
    : m_default(false)
    , m_enabled(false)
{
    registerMetaType();
}

Repository::Repository(const Repository &other)
    : m_url(other.m_url)
    , m_default(other.m_default)
    , m_enabled(other.m_enabled)
    , m_username(other.m_username)
    , m_password(other.m_password)
    , m_displayName(other.m_displayName)
{
    registerMetaType();
}

Repository::Repository(const QUrl &url, bool isDefault)
    : m_url(url)
    , m_default(isDefault)
    , m_enabled(true)
{
    registerMetaType();
}

Repository &Repository::operator=(const Repository &other) = default;

void Repository::registerMetaType()
{
    static const int typeId = [] {
        qRegisterMetaType<Repository>("Vireo::Repository");
        qRegisterMetaTypeStreamOperators<Repository>("Repository");
        return qMetaTypeId<Repository>();
    }();
    Q_UNUSED(typeId)
}

Repository Repository::fromUserInput(const QString &repositoryUrl)
{
    static const QStringList knownSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                             QStringLiteral("ftp"), QStringLiteral("file")};

    const QString text = repositoryUrl.trimmed();
    QUrl url;
    // The user-input parser reads a relative path as a host name: an existing local
    // path is taken as what it is before that.
    if (!text.isEmpty() && !text.contains(QLatin1String("://")) && QFileInfo::exists(text))
        url = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(text).absoluteFilePath()));
    else
        url = QUrl::fromUserInput(text);

    if (!knownSchemes.contains(url.scheme()) && QFileInfo::exists(url.toString()))
        url = QUrl(QLatin1String("file:///") + url.toString());

    Repository repository(url, false);
    repository.setUsername(url.userName());
    repository.setPassword(url.password());
    url.setUserInfo(QString());
    repository.setUrl(url);
    return repository;
}

bool Repository::isValid() const
{
    return m_url.isValid();
}

bool Repository::isDefault() const
{
    return m_default;
}

QUrl Repository::url() const
{
    return m_url;
}

void Repository::setUrl(const QUrl &url)
{
    m_url = url;
}

bool Repository::isEnabled() const
{
    return m_enabled;
}

void Repository::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

QString Repository::username() const
{
    return m_username;
}

void Repository::setUsername(const QString &username)
{
    m_username = username;
}

QString Repository::password() const
{
    return m_password;
}

void Repository::setPassword(const QString &password)
{
    m_password = password;
}

QString Repository::displayName() const
{
    return m_displayName.isEmpty() ? loggableUrl(m_url) : m_displayName;
}

void Repository::setDisplayName(const QString &displayName)
{
    m_displayName = displayName;
}

bool Repository::operator==(const Repository &other) const
{
    return m_url == other.m_url && m_default == other.m_default && m_enabled == other.m_enabled
        && m_username == other.m_username && m_password == other.m_password
        && m_displayName == other.m_displayName;
}

bool Repository::operator!=(const Repository &other) const
{
    return !(*this == other);
}

uint qHash(const Repository &repository, uint seed)
{
    return qHash(repository.url(), seed);
}

QDataStream &operator<<(QDataStream &stream, const Repository &repository)
{
    QString protectError;
    const QByteArray password = Platform::SecretProtection::protect(repository.password().toUtf8(), &protectError);
    if (!repository.password().isEmpty() && password.isEmpty()) {
        qWarning().noquote() << "The password of the repository" << repository.displayName()
                             << "is not stored:" << protectError;
    }
    return stream << repository.url().toEncoded().toBase64() << repository.isDefault() << repository.isEnabled()
                  << repository.username().toUtf8().toBase64() << password.toBase64()
                  << repository.m_displayName.toUtf8().toBase64();
}

QDataStream &operator>>(QDataStream &stream, Repository &repository)
{
    QByteArray url;
    bool isDefault = false;
    bool enabled = false;
    QByteArray username;
    QByteArray password;
    QByteArray displayName;
    stream >> url >> isDefault >> enabled >> username >> password >> displayName;
    // A truncated or broken record leaves the repository as it was.
    if (stream.status() != QDataStream::Ok)
        return stream;

    repository = Repository(QUrl::fromEncoded(QByteArray::fromBase64(url)), isDefault);
    repository.setEnabled(enabled);
    repository.setUsername(QString::fromUtf8(QByteArray::fromBase64(username)));
    repository.setPassword(QString::fromUtf8(Platform::SecretProtection::unprotect(QByteArray::fromBase64(password))));
    repository.setDisplayName(QString::fromUtf8(QByteArray::fromBase64(displayName)));
    return stream;
}

} // namespace Vireo
