/*
 * Reads and writes the network settings as XML. readNetworkSettings finds the Network element and
 * passes its children to readers that each consume their own element up to its end, which keeps
 * the nested loops in step; values go into the Settings as they are read. writeNetworkSettings
 * produces the document from the Settings. Passwords pass through protectedPassword on the way out
 * and readPassword on the way in. networkSettingsDamaged parses without applying anything.
 */
#include "networksettingsfile.h"

#include "secretprotection.h"
#include "settings.h"

#include <QDebug>
#include <QIODevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace Vireo {

namespace {

QString readPassword(QXmlStreamReader &reader)
{
    // The reverse of protectedPassword: the element's text holds the protected bytes as UTF-8, and
    // the result of unprotect is the password as UTF-8.
    return QString::fromUtf8(Platform::SecretProtection::unprotect(reader.readElementText().toUtf8()));
}

// A secret never reaches the file in the clear: when it cannot be protected
// the element stays empty and the user enters the password again.
QString protectedPassword(const QString &password, const QString &owner)
{
    // Having no password is not a failure, so the element stays empty without a warning.
    if (password.isEmpty())
        return QString();
    QString errorString;
    const QByteArray stored = Platform::SecretProtection::protect(password.toUtf8(), &errorString);
    if (stored.isEmpty())
        qWarning().noquote() << "The password of" << owner << "is not stored:" << errorString;
    return QString::fromUtf8(stored);
}

// A port beyond 65535 would wrap around to another one.
quint16 proxyPort(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    // 73616 is 65536 + 8080 and would turn into port 8080 in a quint16. Negative numbers, larger
    // ones and text that is no number end up as 0; empty text does so without a warning.
    if (ok && port >= 0 && port <= 65535)
        return quint16(port);
    if (!text.trimmed().isEmpty())
        qWarning().noquote() << "The proxy port" << text << "is not a valid port and is not used.";
    return 0;
}

void writeProxy(QXmlStreamWriter &writer, const QString &name, const QNetworkProxy &proxy)
{
    // The names must match those readProxyElement looks for. It skips a name it does not know, so
    // a value written under another one would be lost without a message.
    writer.writeStartElement(name);
    writer.writeTextElement(QStringLiteral("Host"), proxy.hostName());
    writer.writeTextElement(QStringLiteral("Port"), QString::number(proxy.port()));
    writer.writeTextElement(QStringLiteral("Username"), proxy.user());
    writer.writeTextElement(QStringLiteral("Password"),
                            protectedPassword(proxy.password(), QStringLiteral("the %1 proxy").arg(name)));
    writer.writeEndElement();
}

void writeRepository(QXmlStreamWriter &writer, const Repository &repository)
{
    // A password typed into the address would otherwise sit in the Host text.
    const QUrl url = repository.url();
    // The repository's own password wins over one in the address. Whichever is used goes only into
    // the Password element, in protected form.
    const QString password = repository.password().isEmpty() ? url.password() : repository.password();

    writer.writeStartElement(QStringLiteral("Repository"));
    writer.writeTextElement(QStringLiteral("Host"), url.toString(QUrl::RemovePassword));
    writer.writeTextElement(QStringLiteral("Username"), repository.username());
    writer.writeTextElement(QStringLiteral("Password"),
                            protectedPassword(password, QStringLiteral("the repository %1")
                                                            .arg(repository.displayName())));
    writer.writeTextElement(QStringLiteral("Enabled"), QLatin1String(repository.isEnabled() ? "1" : "0"));
    writer.writeEndElement();
}

Repository readRepositoryElement(QXmlStreamReader &reader, bool isDefault)
{
    Repository repository(QUrl(), isDefault);
    // The children may come in any order, and one that is absent leaves the value the repository
    // was constructed with. Enabled takes every number but 0 as true; text that is no number
    // counts as 0. A nested element inside one of these texts is an XML error and ends the
    // reading.
    while (reader.readNextStartElement()) {
        const QStringRef name = reader.name();
        if (name == QLatin1String("Host"))
            repository.setUrl(QUrl(reader.readElementText()));
        else if (name == QLatin1String("Username"))
            repository.setUsername(reader.readElementText());
        else if (name == QLatin1String("Password"))
            repository.setPassword(readPassword(reader));
        else if (name == QLatin1String("DisplayName"))
            repository.setDisplayName(reader.readElementText());
        else if (name == QLatin1String("Enabled"))
            repository.setEnabled(reader.readElementText().toInt() != 0);
        else
            reader.skipCurrentElement();
    }
    return repository;
}

void readNetworkElement(QXmlStreamReader &reader, Settings &settings)
{
    // ProxyType is stored as the number of the enum value, so the numbers in Settings::ProxyType
    // are part of the file format.
    while (reader.readNextStartElement()) {
        const QStringRef name = reader.name();
        if (name == QLatin1String("Ftp"))
            settings.setFtpProxy(readProxyElement(reader));
        else if (name == QLatin1String("Http"))
            settings.setHttpProxy(readProxyElement(reader));
        else if (name == QLatin1String("Repositories"))
            settings.addUserRepositories(readRepositoryElements(reader, false));
        else if (name == QLatin1String("ProxyType"))
            settings.setProxyType(Settings::ProxyType(reader.readElementText().toInt()));
        else
            reader.skipCurrentElement();
    }
}

} // namespace

QNetworkProxy readProxyElement(QXmlStreamReader &reader)
{
    QNetworkProxy proxy(QNetworkProxy::HttpProxy);
    while (reader.readNextStartElement()) {
        const QStringRef name = reader.name();
        if (name == QLatin1String("Host"))
            proxy.setHostName(reader.readElementText());
        else if (name == QLatin1String("Port"))
            proxy.setPort(proxyPort(reader.readElementText()));
        else if (name == QLatin1String("Username"))
            proxy.setUser(reader.readElementText());
        else if (name == QLatin1String("Password"))
            proxy.setPassword(readPassword(reader));
        else
            reader.skipCurrentElement();
    }
    return proxy;
}

QSet<Repository> readRepositoryElements(QXmlStreamReader &reader, bool isDefault)
{
    // Repositories that compare equal end up as one entry.
    QSet<Repository> repositories;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("Repository"))
            repositories.insert(readRepositoryElement(reader, isDefault));
        else
            reader.skipCurrentElement();
    }
    return repositories;
}

void readNetworkSettings(QIODevice *device, Settings &settings)
{
    QXmlStreamReader reader(device);
    // The loop goes on after the Network element, so an error behind it is still reported.
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Network"))
            readNetworkElement(reader, settings);
    }
    if (reader.hasError())
        qDebug().noquote() << reader.errorString();
}

bool networkSettingsDamaged(QIODevice *device)
{
    // QXmlStreamReader reports a premature end for a device without data, which would make an
    // empty file look damaged.
    if (device->atEnd())
        return false;
    QXmlStreamReader reader(device);
    // atEnd() is also true once an error has stopped the reader, so broken input ends the loop.
    // The device has been read by then and must be rewound before readNetworkSettings can use it.
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError();
}

bool writeNetworkSettings(QIODevice *device, const Settings &settings)
{
    QXmlStreamWriter writer(device);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Network"));
    writer.writeTextElement(QStringLiteral("ProxyType"), QString::number(settings.proxyType()));
    writeProxy(writer, QStringLiteral("Ftp"), settings.ftpProxy());
    writeProxy(writer, QStringLiteral("Http"), settings.httpProxy());
    writer.writeStartElement(QStringLiteral("Repositories"));
    const QSet<Repository> repositories = settings.userRepositories();
    // A QSet has no fixed order, so the same repositories may be written in another order next
    // time.
    for (const Repository &repository : repositories)
        writeRepository(writer, repository);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    // A password that could not be protected does not count here; it is logged and the result
    // stays true.
    return !writer.hasError();
}

} // namespace Vireo
