#include "qsettingswrapper.h"

#include "elevatedconnection.h"
#include "fsengineclienthandler.h"
#include "protocol.h"
#include "registrypath.h"
#include "registrysettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Vireo;

namespace {

// The current user's hive is a file in the user's own folders: written by
// the server it would become root's and unwritable for its owner.
bool isServedElevated(const QString &registryPath)
{
    const Platform::RegistryPath path = Platform::RegistryPath::parse(registryPath);
    return path.isValid() && path.hive() != Platform::RegistryPath::CurrentUser;
}

// The wire carries only the types a registry value can take; the server
// stores any other as its text, as the local store does.
QVariant carried(const QVariant &value)
{
    return Protocol::carriesVariantType(value.userType()) ? value : QVariant(value.toString());
}

} // namespace

class QSettingsWrapper::Private
{
public:
    using Route = CallRoute;

    Route ensureServerConnection();

    // Runs a call on whichever local object this wrapper has.
    template<typename Call>
    auto local(Call call)
    {
        if (registry)
            return call(*registry);
        prepareIniWrite();
        return call(*ini);
    }

    // Qt writes through QSaveFile, whose temporary file would bypass the
    // elevated file engine; with atomic sync off it falls back to QFile.
    void prepareIniWrite() { ini->setAtomicSyncRequired(!FSEngineClientHandler::instance().isActive()); }
    void makeIniFileBeforeWriting();

    template<typename Result, typename Local, typename... Args>
    Result query(const char *command, Result fallback, Local localCall, const Args &...arguments);
    template<typename Local, typename... Args>
    void perform(const char *command, Local localCall, const Args &...arguments);

    void noteLostConnection()
    {
        if (connection && connection->isLost())
            remoteFailed = true;
    }

    bool remoteCapable = false;
    QString fileName;
    std::unique_ptr<Platform::RegistrySettings> registry;
    std::unique_ptr<QSettings> ini;
    std::unique_ptr<ElevatedConnection> connection;
    // A remote call that found no server: the settings were not written.
    bool remoteFailed = false;
};

QSettingsWrapper::Private::Route QSettingsWrapper::Private::ensureServerConnection()
{
    if (!remoteCapable || !FSEngineClientHandler::instance().isActive())
        return Route::Local;
    if (connection && connection->isConnected())
        return Route::Remote;

    connection = openWrapperConnection(Protocol::CreateQSettings, fileName);
    if (!connection) {
        remoteFailed = true;
        return Route::Unavailable;
    }
    return Route::Remote;
}

template<typename Result, typename Local, typename... Args>
Result QSettingsWrapper::Private::query(const char *command, Result fallback, Local localCall,
    const Args &...arguments)
{
    const Result result = routedQuery(ensureServerConnection(), connection, command, fallback,
        [&] { return local(localCall); }, arguments...);
    noteLostConnection();
    return result;
}

template<typename Local, typename... Args>
void QSettingsWrapper::Private::perform(const char *command, Local localCall, const Args &...arguments)
{
    routedPerform(ensureServerConnection(), connection, command, [&] { local(localCall); }, arguments...);
    noteLostConnection();
}

// Qt tests whether a settings file that does not exist yet may be written by
// making a temporary file beside it, which bypasses the elevated file engine
// and so fails in a folder only root may write: the file is made first,
// through the engine.
void QSettingsWrapper::Private::makeIniFileBeforeWriting()
{
    if (!ini || !FSEngineClientHandler::instance().isActive() || QFileInfo::exists(fileName))
        return;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.close();
}

QSettingsWrapper::QSettingsWrapper(const QString &organization, const QString &application, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->registry.reset(new Platform::RegistrySettings(organization, application));
    d->fileName = d->registry->fileName();
    d->remoteCapable = isServedElevated(d->fileName);
}

QSettingsWrapper::QSettingsWrapper(const QString &fileName, QSettings::Format format, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->fileName = fileName;
    if (format == QSettings::NativeFormat && Platform::RegistryPath::looksLikeRegistryPath(fileName)) {
        d->registry.reset(new Platform::RegistrySettings(fileName));
        d->remoteCapable = isServedElevated(fileName);
    } else {
        d->ini.reset(new QSettings(fileName, format));
    }
}

QSettingsWrapper::~QSettingsWrapper()
{
    if (d->connection)
        d->connection->post(Protocol::DestroyQSettings);
    // QSettings writes what is left when it goes.
    if (d->ini)
        d->prepareIniWrite();
}

QStringList QSettingsWrapper::allKeys() const
{
    return d->query<QStringList>(Protocol::SettingsAllKeys, QStringList(),
        [](auto &settings) { return settings.allKeys(); });
}

void QSettingsWrapper::beginGroup(const QString &prefix)
{
    d->perform(Protocol::SettingsBeginGroup, [&](auto &settings) { settings.beginGroup(prefix); }, prefix);
}

bool QSettingsWrapper::contains(const QString &key) const
{
    return d->query<bool>(Protocol::SettingsContains, false,
        [&](auto &settings) { return settings.contains(key); }, key);
}

void QSettingsWrapper::endGroup()
{
    d->perform(Protocol::SettingsEndGroup, [](auto &settings) { settings.endGroup(); });
}

bool QSettingsWrapper::isWritable() const
{
    return d->query<bool>(Protocol::SettingsIsWritable, false,
        [](auto &settings) { return settings.isWritable(); });
}

void QSettingsWrapper::remove(const QString &key)
{
    d->makeIniFileBeforeWriting();
    d->perform(Protocol::SettingsRemove, [&](auto &settings) { settings.remove(key); }, key);
}

void QSettingsWrapper::setValue(const QString &key, const QVariant &value)
{
    d->makeIniFileBeforeWriting();
    d->perform(Protocol::SettingsSetValue, [&](auto &settings) { settings.setValue(key, value); }, key,
        carried(value));
}

QSettings::Status QSettingsWrapper::status() const
{
    const auto status = QSettings::Status(d->query<qint32>(Protocol::SettingsStatus,
        qint32(QSettings::AccessError), [](auto &settings) { return qint32(settings.status()); }));
    if (d->remoteFailed && d->remoteCapable)
        return QSettings::AccessError;
    return status;
}

void QSettingsWrapper::sync()
{
    d->perform(Protocol::SettingsSync, [](auto &settings) { settings.sync(); });
}

QVariant QSettingsWrapper::value(const QString &key, const QVariant &defaultValue) const
{
    // A default the wire cannot carry stays here.
    const bool defaultCarried = Protocol::carriesVariantType(defaultValue.userType());
    const QVariant result = d->query<QVariant>(Protocol::SettingsValue, defaultValue,
        [&](auto &settings) { return settings.value(key, defaultValue); }, key,
        defaultCarried ? defaultValue : QVariant());
    return defaultCarried || result.isValid() ? result : defaultValue;
}
