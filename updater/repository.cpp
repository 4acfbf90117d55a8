#include "repository.h"

#include "loggableurl.h"
#include "secretprotection.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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
    // The user-info part: behind a scheme, or at the very start.
    static const QRegularExpression credentials(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*:/{1,3})?([^\\s/?#]*)@"));

    QString text = repositoryUrl.trimmed();
    QUrl url;
    QString username;
    QString password;
    // The user-input parser reads a relative path as a host name: an existing local
    // path is taken as what it is before that.
    if (!text.isEmpty() && !text.contains(QLatin1String("://")) && QFileInfo::exists(text)) {
        url = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(text).absoluteFilePath()));
    } else {
        // Credentials leave the text before it is parsed: a mistyped address
        // must not carry them into its path, and from there into the display
        // name, the log or a file.
        const QRegularExpressionMatch match = credentials.match(text);
        if (match.hasMatch()) {
            const QString userInfo = match.captured(2);
            const int colon = userInfo.indexOf(QLatin1Char(':'));
            username = QUrl::fromPercentEncoding(userInfo.left(colon).toUtf8());
            if (colon >= 0)
                password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
            text = match.captured(1) + text.mid(match.capturedEnd());
        }
        // An address with a scheme is taken as written: a mistyped one stays
        // invalid instead of becoming a host "https" with the rest as its path.
        url = text.contains(QLatin1String("://")) ? QUrl(text, QUrl::TolerantMode) : QUrl::fromUserInput(text);
    }

    if (url.isValid() && !knownSchemes.contains(url.scheme()) && QFileInfo::exists(url.toString()))
        url = QUrl(QLatin1String("file:///") + url.toString());

    Repository repository(url, false);
    repository.setUsername(username.isEmpty() ? url.userName() : username);
    repository.setPassword(password.isEmpty() ? url.password() : password);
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

// A password written into the address is stored like the password field:
// protected, never in the address itself. An empty password stays in the
// address as the mark that the password belongs there when read back.
QDataStream &operator<<(QDataStream &stream, const Repository &repository)
{
    QUrl url = repository.url();
    QString secret = repository.password();
    if (!url.password().isEmpty()) {
        if (secret.isEmpty()) {
            secret = url.password();
            url.setPassword(QStringLiteral(""));
        } else if (secret == url.password()) {
            url.setPassword(QString());
        } else {
            // Two different passwords and one protected field: the address's
            // one cannot be kept and is not written in the clear.
            qWarning().noquote() << "The password in the address of the repository" << repository.displayName()
                                 << "is not stored.";
            url.setPassword(QString());
        }
    }
    QString protectError;
    const QByteArray password = Platform::SecretProtection::protect(secret.toUtf8(), &protectError);
    if (!secret.isEmpty() && password.isEmpty()) {
        qWarning().noquote() << "The password of the repository" << repository.displayName()
                             << "is not stored:" << protectError;
    }
    return stream << url.toEncoded().toBase64() << repository.isDefault() << repository.isEnabled()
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

    const QByteArray encodedUrl = QByteArray::fromBase64(url);
    QUrl address = QUrl::fromEncoded(encodedUrl);
    QString secret = QString::fromUtf8(Platform::SecretProtection::unprotect(QByteArray::fromBase64(password)));
    // The mark of a password that was written into the address.
    const QByteArray mark = address.userName(QUrl::FullyEncoded).toUtf8() + ":@";
    if (!address.userName().isEmpty() && !secret.isEmpty() && encodedUrl.contains("//" + mark)) {
        address.setPassword(secret);
        secret.clear();
    }
    repository = Repository(address, isDefault);
    repository.setEnabled(enabled);
    repository.setUsername(QString::fromUtf8(QByteArray::fromBase64(username)));
    repository.setPassword(secret);
    repository.setDisplayName(QString::fromUtf8(QByteArray::fromBase64(displayName)));
    return stream;
}

} // namespace Vireo
