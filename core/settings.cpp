/*
 * Reads the installer's XML configuration into a multi-hash of named values and keeps the
 * repository lists and proxy settings in the same hash. Reading goes element by element; format
 * problems are either raised in the XML reader or logged, depending on the parse mode, and a
 * raised error ends the loops and becomes one exception at the end. After that the mandatory
 * values are checked and defaults filled in, some of them derived from others. The accessors look
 * up one key and convert it, while the repository functions work on several entries under one key.
 * Copies share their data until one of them is changed.
 */
#include "settings.h"

#include "error.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSharedData>
#include <QXmlStreamReader>

#include <algorithm>

namespace Vireo {

namespace {

// Not an element of the file: it holds the directory passed to readConfigFile, against which
// makeAbsolute resolves relative paths.
const QString scPrefix = QStringLiteral("Prefix");
const QString scName = QStringLiteral("Name");
const QString scVersion = QStringLiteral("Version");
const QString scTitle = QStringLiteral("Title");
const QString scPublisher = QStringLiteral("Publisher");
const QString scProductUrl = QStringLiteral("ProductUrl");
const QString scTargetDir = QStringLiteral("TargetDir");
const QString scAdminTargetDir = QStringLiteral("AdminTargetDir");
const QString scIcon = QStringLiteral("Icon");
const QString scInstallerApplicationIcon = QStringLiteral("InstallerApplicationIcon");
const QString scInstallerWindowIcon = QStringLiteral("InstallerWindowIcon");
const QString scLogo = QStringLiteral("Logo");
const QString scWatermark = QStringLiteral("Watermark");
const QString scBanner = QStringLiteral("Banner");
const QString scBackground = QStringLiteral("Background");
const QString scStartMenuDir = QStringLiteral("StartMenuDir");
const QString scUninstallerName = QStringLiteral("UninstallerName");
const QString scUninstallerIniFile = QStringLiteral("UninstallerIniFile");
const QString scRemoveTargetDir = QStringLiteral("RemoveTargetDir");
const QString scRunProgram = QStringLiteral("RunProgram");
const QString scRunProgramArguments = QStringLiteral("RunProgramArguments");
const QString scRunProgramDescription = QStringLiteral("RunProgramDescription");
const QString scDependsOnLocalInstallerBinary = QStringLiteral("DependsOnLocalInstallerBinary");
const QString scAllowSpaceInPath = QStringLiteral("AllowSpaceInPath");
const QString scAllowNonAsciiCharacters = QStringLiteral("AllowNonAsciiCharacters");
const QString scRepositorySettingsPageVisible = QStringLiteral("RepositorySettingsPageVisible");
const QString scTargetConfigurationFile = QStringLiteral("TargetConfigurationFile");
const QString scRemoteRepositories = QStringLiteral("RemoteRepositories");
const QString scTranslations = QStringLiteral("Translations");

// Keys that code fills in, not element names. The content of the "RemoteRepositories" element ends
// up under "Repositories".
const QString scRepositories = QStringLiteral("Repositories");
const QString scUserRepositories = QStringLiteral("UserRepositories");
const QString scTemporaryRepositories = QStringLiteral("TemporaryRepositories");
const QString scProxyType = QStringLiteral("ProxyType");
const QString scFtpProxy = QStringLiteral("FtpProxy");
const QString scHttpProxy = QStringLiteral("HttpProxy");

// A Qt resource path. When such a resource exists, readConfigFile reads it instead of the path it
// was given.
const QString scOverrideConfig = QStringLiteral(":/overrideconfig.xml");

const QSet<QString> &recognisedElements()
{
    // Built on the first call. A new top-level element needs its name here, otherwise strict mode
    // rejects it and relaxed mode logs a warning for it.
    static const QSet<QString> elements = {scName, scVersion, scTitle, scPublisher, scProductUrl, scTargetDir,
        scAdminTargetDir, scIcon, scInstallerApplicationIcon, scInstallerWindowIcon, scLogo, scWatermark, scBanner,
        scBackground, scStartMenuDir, scUninstallerName, scUninstallerIniFile, scRemoveTargetDir, scRunProgram,
        scRunProgramArguments, scRunProgramDescription, scDependsOnLocalInstallerBinary, scAllowSpaceInPath,
        scAllowNonAsciiCharacters, scRepositorySettingsPageVisible, scTargetConfigurationFile, scRemoteRepositories,
        scTranslations};
    return elements;
}

void registerValueTypes()
{
    // The initialiser of a function-local static runs once per process, however many Settings are
    // constructed. The variable exists just to trigger it.
    static const bool registered = [] {
        qRegisterMetaType<QNetworkProxy>("QNetworkProxy");
        Repository(); // its constructor registers the type and its stream form
        return true;
    }();
    Q_UNUSED(registered)
}

// In strict mode the message becomes the reader's error state, after which readNextStartElement
// returns false; in relaxed mode it is logged and reading continues. Callers have to test
// hasError() after this call to learn which of the two happened.
void reportReaderError(QXmlStreamReader &reader, const QString &message, Settings::ParseMode parseMode)
{
    if (parseMode == Settings::StrictParseMode) {
        reader.raiseError(message);
        return;
    }
    if (const QFile *file = qobject_cast<const QFile *>(reader.device())) {
        qWarning() << QString::fromLatin1("Ignoring following settings reader error in %1, line %2, column %3: %4")
                          .arg(file->fileName()).arg(reader.lineNumber()).arg(reader.columnNumber()).arg(message);
    } else {
        qWarning("Ignoring following settings reader error: %s", qPrintable(message));
    }
}

// Call it while the reader still stands on the start tag, since the attributes are gone once the
// next token has been read.
void reportUnexpectedAttributes(QXmlStreamReader &reader, Settings::ParseMode parseMode)
{
    if (!reader.attributes().isEmpty()) {
        reportReaderError(reader, Settings::tr("Unexpected attribute for element '%1'.")
            .arg(reader.name().toString()), parseMode);
    }
}

// An element that has no place here is reported, and in relaxed mode skipped whole
// so that reading goes on with its next sibling.
void reportUnexpectedElement(QXmlStreamReader &reader, Settings::ParseMode parseMode)
{
    reportReaderError(reader, Settings::tr("Unexpected element '%1'.").arg(reader.name().toString()), parseMode);
    if (!reader.hasError())
        reader.skipCurrentElement();
}

QString readText(QXmlStreamReader &reader)
{
    // Leaves the reader on the end tag, as the loops around it require. Text inside nested
    // elements is dropped without an error, even in strict mode.
    return reader.readElementText(QXmlStreamReader::SkipChildElements);
}

QStringList readTranslations(QXmlStreamReader &reader, Settings::ParseMode parseMode)
{
    QStringList translations;
    // Expects the reader on the start tag of the enclosing element. readNextStartElement returns
    // false at its end tag, so the loop stops there and the caller goes on with the next sibling.
    // Codes are stored in lower case: "De_AT" becomes "de_at".
    while (reader.readNextStartElement()) {
        reportUnexpectedAttributes(reader, parseMode);
        if (reader.hasError())
            break;
        if (reader.name() == QLatin1String("Translation"))
            translations.append(readText(reader).toLower());
        else
            reportUnexpectedElement(reader, parseMode);
    }
    return translations;
}

Repository readRepository(QXmlStreamReader &reader, bool isDefault, Settings::ParseMode parseMode)
{
    // Child elements may come in any order, and those left out keep the value the constructor gave
    // them. A repeated child overwrites the earlier one.
    Repository repository(QUrl(), isDefault);
    while (reader.readNextStartElement()) {
        reportUnexpectedAttributes(reader, parseMode);
        if (reader.hasError())
            break;
        // The name refers to the reader's own storage, so it is compared before a branch reads on.
        // "Enabled" is read as a number: 1 enables the repository, while 0 or text that is no
        // number disables it.
        const QStringRef name = reader.name();
        if (name == QLatin1String("Url"))
            repository.setUrl(QUrl(readText(reader), QUrl::TolerantMode));
        else if (name == QLatin1String("Username"))
            repository.setUsername(readText(reader));
        else if (name == QLatin1String("Password"))
            repository.setPassword(readText(reader));
        else if (name == QLatin1String("DisplayName"))
            repository.setDisplayName(readText(reader));
        else if (name == QLatin1String("Enabled"))
            repository.setEnabled(readText(reader).toInt() != 0);
        else
            reportUnexpectedElement(reader, parseMode);
    }
    return repository;
}

QSet<Repository> readRepositories(QXmlStreamReader &reader, bool isDefault, Settings::ParseMode parseMode)
{
    // Repositories that compare equal collapse into one entry, and the order of the file is not
    // kept.
    QSet<Repository> repositories;
    while (reader.readNextStartElement()) {
        reportUnexpectedAttributes(reader, parseMode);
        if (reader.hasError())
            break;
        if (reader.name() == QLatin1String("Repository"))
            repositories.insert(readRepository(reader, isDefault, parseMode));
        else
            reportUnexpectedElement(reader, parseMode);
    }
    return repositories;
}

QVariantList toVariantList(const QSet<Repository> &repositories)
{
    QVariantList list;
    list.reserve(repositories.size());
    for (const Repository &repository : repositories)
        list.append(QVariant::fromValue(repository));
    return list;
}

} // namespace

// The shared part behind Settings. QSharedDataPointer copies it on the first non-const access
// through a Settings that shares it, so changing a copy leaves the source untouched.
class SettingsData : public QSharedData
{
public:
    // A key holds one value, except the three repository keys, which hold one per repository.
    QMultiHash<QString, QVariant> values;
    // While true, repositories() leaves out the default and user lists, though both stay stored.
    bool temporaryRepositoriesOnly = false;
};

Settings::Settings()
    : d(new SettingsData)
{
    // Has to happen before values of these types are put into or read from the hash by type.
    registerValueTypes();
}

// Defaulted here and not in the header, because SettingsData is incomplete there and
// QSharedDataPointer needs the full type to copy and delete it.
Settings::Settings(const Settings &other) = default;
Settings &Settings::operator=(const Settings &other) = default;
Settings::~Settings() = default;

Settings Settings::readConfigFile(const QString &path, const QString &prefix, ParseMode parseMode)
{
    QFile file(QFileInfo::exists(scOverrideConfig) ? scOverrideConfig : path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(tr("Could not open settings file %1 for reading: %2").arg(path, file.errorString()));
    }

    QXmlStreamReader reader(&file);
    // An empty or malformed file makes readNextStartElement fail and sets the reader's error. The
    // loop below is then skipped and the error is thrown after it.
    if (reader.readNextStartElement() && reader.name() != QLatin1String("Installer")) {
        reader.raiseError(tr("Unexpected element '%1' as root element.").arg(reader.name().toString()));
    }

    Settings settings;
    // Stored before the elements are read, so an element named "Prefix" meets the duplicate test
    // below and cannot replace it.
    settings.d->values.insert(scPrefix, prefix);
    while (!reader.hasError() && reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        // In relaxed mode an unknown element is not skipped: it falls through to the end of the
        // loop, and its text is stored under its own name, where value() can find it.
        if (!recognisedElements().contains(name))
            reportReaderError(reader, tr("Unexpected element '%1'.").arg(name), parseMode);
        if (!reader.hasError())
            reportUnexpectedAttributes(reader, parseMode);
        if (reader.hasError())
            break;
        if (name == scIcon)
            qWarning() << "Deprecated element 'Icon'.";
        // Raised on the reader directly, so a duplicate is fatal in relaxed mode too. Otherwise
        // the multi-hash would keep both values under one key.
        if (settings.contains(name)) {
            reader.raiseError(tr("Element '%1' has been defined before.").arg(name));
            break;
        }

        // These two elements have children and need their own readers; the others are flat text.
        // Every branch has to leave the reader on the element's end tag.
        if (name == scTranslations)
            settings.setTranslations(readTranslations(reader, parseMode));
        else if (name == scRemoteRepositories)
            settings.addDefaultRepositories(readRepositories(reader, true, parseMode));
        else
            settings.d->values.insert(name, readText(reader));
    }

    // Reader errors from the loop and from the nested readers meet here, while the reader still
    // knows the position at which it stopped.
    if (reader.hasError()) {
        throw Error(tr("Error in %1, line %2, column %3: %4").arg(path).arg(reader.lineNumber())
            .arg(reader.columnNumber()).arg(reader.errorString()));
    }

    // A missing key gives an invalid QVariant, whose string is null.
    if (settings.d->values.value(scName).toString().isNull())
        throw Error(tr("Missing or empty <Name> tag in %1.").arg(file.fileName()));
    if (settings.d->values.value(scVersion).toString().isNull())
        throw Error(tr("Missing or empty <Version> tag in %1.").arg(file.fileName()));

    QMultiHash<QString, QVariant> &values = settings.d->values;
    // Tests for presence, not content: an element that was given but left empty keeps its empty
    // value and gets no default.
    auto fillIn = [&values](const QString &key, const QVariant &value) {
        if (!values.contains(key))
            values.insert(key, value);
    };
    // The order counts, since later defaults read earlier ones. With no icon elements the
    // application icon becomes ":/installer" and the window icon ":/installer.ico"; with Icon set
    // to "app" they become "app" and "app.ico".
    fillIn(scIcon, QStringLiteral(":/installer"));
    fillIn(scInstallerApplicationIcon, values.value(scIcon).toString());
    fillIn(scInstallerWindowIcon, values.value(scIcon).toString() + QLatin1String(".ico"));
    fillIn(scRemoveTargetDir, QStringLiteral("true"));
    fillIn(scUninstallerName, QStringLiteral("uninstall"));
    fillIn(scTargetConfigurationFile, QStringLiteral("components.xml"));
    // Needs the uninstaller name settled above: the default gives "uninstall.ini", and a
    // configured name "remove" gives "remove.ini".
    fillIn(scUninstallerIniFile, settings.uninstallerName() + QLatin1String(".ini"));
    fillIn(scDependsOnLocalInstallerBinary, false);
    fillIn(scRepositorySettingsPageVisible, true);
    return settings;
}

// With the prefix "/cfg", "logo.png" becomes "/cfg/logo.png", while "/img/logo.png" is returned
// unchanged. Resource paths starting with ":/" count as absolute, so the default window icon keeps
// its path.
QString Settings::makeAbsolute(const QString &path) const
{
    if (QFileInfo(path).isRelative())
        return value(scPrefix).toString() + QLatin1Char('/') + path;
    return path;
}

QString Settings::name() const
{
    return value(scName).toString();
}

QString Settings::version() const
{
    return value(scVersion).toString();
}

QString Settings::title() const
{
    return value(scTitle).toString();
}

QString Settings::publisher() const
{
    return value(scPublisher).toString();
}

QString Settings::url() const
{
    return value(scProductUrl).toString();
}

QString Settings::targetDir() const
{
    return value(scTargetDir).toString();
}

QString Settings::startMenuDir() const
{
    return value(scStartMenuDir).toString();
}

QString Settings::uninstallerName() const
{
    return value(scUninstallerName).toString();
}

QString Settings::uninstallerIniFile() const
{
    return value(scUninstallerIniFile).toString();
}

// Returned as text, and the default is the string "true" as well, so the caller has to interpret
// it.
QString Settings::removeTargetDir() const
{
    return value(scRemoveTargetDir).toString();
}

QString Settings::runProgram() const
{
    return value(scRunProgram).toString();
}

QString Settings::runProgramArguments() const
{
    return value(scRunProgramArguments).toString();
}

QString Settings::runProgramDescription() const
{
    return value(scRunProgramDescription).toString();
}

QString Settings::configurationFileName() const
{
    return value(scTargetConfigurationFile).toString();
}

QString Settings::logo() const
{
    return makeAbsolute(value(scLogo).toString());
}

QString Settings::watermark() const
{
    return makeAbsolute(value(scWatermark).toString());
}

QString Settings::banner() const
{
    return makeAbsolute(value(scBanner).toString());
}

QString Settings::installerWindowIcon() const
{
    return makeAbsolute(value(scInstallerWindowIcon).toString());
}

bool Settings::allowSpaceInPath() const
{
    // The file delivers text, which QVariant converts: "false", "0" and empty text give false in
    // either letter case, other text gives true. The fallback applies when the element is missing.
    return value(scAllowSpaceInPath, false).toBool();
}

bool Settings::allowNonAsciiCharacters() const
{
    return value(scAllowNonAsciiCharacters, false).toBool();
}

bool Settings::dependsOnLocalInstallerBinary() const
{
    return value(scDependsOnLocalInstallerBinary, false).toBool();
}

bool Settings::repositorySettingsPageVisible() const
{
    return value(scRepositorySettingsPageVisible, true).toBool();
}

QStringList Settings::translations() const
{
    return value(scTranslations).toStringList();
}

void Settings::setTranslations(const QStringList &translations)
{
    // The list is stored as one value, not one entry per language. Even an empty list makes
    // contains() true for this key, which is how a second "Translations" element is noticed.
    d->values.replace(scTranslations, translations);
}

bool Settings::contains(const QString &key) const
{
    return d->values.contains(key);
}

QVariant Settings::value(const QString &key, const QVariant &defaultValue) const
{
    // The default is returned for a missing key, not for an empty value. Where a key has several
    // entries this gives the one inserted last, so repository lists go through repositoriesUnder
    // instead.
    return d->values.value(key, defaultValue);
}

QSet<Repository> Settings::repositoriesUnder(const QString &key) const
{
    QSet<Repository> repositories;
    const QList<QVariant> values = d->values.values(key);
    // In relaxed mode an unknown element of the same name leaves its text here.
    for (const QVariant &value : values) {
        // Compares the exact type id, so that text is passed over and not turned into an empty
        // repository.
        if (value.userType() == qMetaTypeId<Repository>())
            repositories.insert(value.value<Repository>());
    }
    return repositories;
}

void Settings::addRepositoriesUnder(const QString &key, const QSet<Repository> &repositories)
{
    // insert() adds beside existing entries, so adding the same repository twice stores it twice.
    // The set built by repositoriesUnder merges them again when read.
    for (const QVariant &repository : toVariantList(repositories))
        d->values.insert(key, repository);
}

QSet<Repository> Settings::defaultRepositories() const
{
    return repositoriesUnder(scRepositories);
}

QSet<Repository> Settings::userRepositories() const
{
    return repositoriesUnder(scUserRepositories);
}

QSet<Repository> Settings::temporaryRepositories() const
{
    return repositoriesUnder(scTemporaryRepositories);
}

QSet<Repository> Settings::repositories() const
{
    if (d->temporaryRepositoriesOnly)
        return temporaryRepositories();
    return defaultRepositories() + userRepositories() + temporaryRepositories();
}

bool Settings::useTemporaryRepositoriesOnly() const
{
    return d->temporaryRepositoriesOnly;
}

void Settings::addDefaultRepositories(const QSet<Repository> &repositories)
{
    addRepositoriesUnder(scRepositories, repositories);
}

void Settings::addUserRepositories(const QSet<Repository> &repositories)
{
    addRepositoriesUnder(scUserRepositories, repositories);
}

void Settings::addTemporaryRepositories(const QSet<Repository> &repositories, bool replace)
{
    // The latest call decides for the whole list: after one with true, another with false brings
    // the default and user repositories back. True with an empty set and no temporary repositories
    // stored makes repositories() return nothing.
    d->temporaryRepositoriesOnly = replace;
    addRepositoriesUnder(scTemporaryRepositories, repositories);
}

void Settings::setDefaultRepositories(const QSet<Repository> &repositories)
{
    d->values.remove(scRepositories);
    addDefaultRepositories(repositories);
}

void Settings::setUserRepositories(const QSet<Repository> &repositories)
{
    d->values.remove(scUserRepositories);
    addUserRepositories(repositories);
}

void Settings::setTemporaryRepositories(const QSet<Repository> &repositories, bool replace)
{
    // Clears the stored entries first, as adding alone would keep them. An empty set with replace
    // false returns to the state without temporary repositories.
    d->values.remove(scTemporaryRepositories);
    addTemporaryRepositories(repositories, replace);
}

Settings::UpdateResult Settings::updateDefaultRepositories(const RepositoryUpdates &updates)
{
    if (updates.isEmpty())
        return NoUpdatesApplied;

    // Keyed by URL, so a match ignores the other fields of a repository. If two defaults share a
    // URL, one of them is kept here, and the other is dropped once an update is applied.
    QHash<QUrl, Repository> defaults;
    for (const Repository &repository : defaultRepositories())
        defaults.insert(repository.url(), repository);

    // values() lists the newest first; the actions run in the order the update list gave them.
    auto actions = [&updates](const char *action) {
        QList<QPair<Repository, Repository>> pairs = updates.values(QLatin1String(action));
        std::reverse(pairs.begin(), pairs.end());
        return pairs;
    };

    bool changed = false;
    // In a replacement, first is the new repository and second the one it displaces; a URL that is
    // not among the defaults is passed over. List order allows chains: with A present, A to B
    // followed by B to C ends with C, whereas the reverse order would stop at B.
    for (const auto &update : actions("replace")) {
        if (defaults.remove(update.second.url()) > 0) {
            defaults.insert(update.first.url(), update.first);
            changed = true;
        }
    }
    // Removal uses the first repository of the pair and ignores the second.
    for (const auto &update : actions("remove")) {
        if (defaults.remove(update.first.url()) > 0)
            changed = true;
    }
    // Adding does not overwrite a URL that is still present. Because removals ran before, a list
    // that removes A and adds A again swaps the stored entry for the new one, for instance with
    // another user name.
    for (const auto &update : actions("add")) {
        if (!defaults.contains(update.first.url())) {
            defaults.insert(update.first.url(), update.first);
            changed = true;
        }
    }

    if (!changed)
        return NoUpdatesApplied;
    const QList<Repository> remaining = defaults.values();
    const QSet<Repository> updated(remaining.begin(), remaining.end());
    // Actions that undo each other (a replacement and its reverse) leave the
    // defaults as they were: reporting a change would have the fetch start
    // over with the same list, again and again.
    if (updated == defaultRepositories())
        return NoUpdatesApplied;
    // The first write to the stored data; the earlier returns leave it as it was and do not detach
    // a shared copy.
    setDefaultRepositories(updated);
    return UpdatesApplied;
}

Settings::ProxyType Settings::proxyType() const
{
    // Stored as a plain int and cast back here. Until a type is set, the result is NoProxy.
    return ProxyType(value(scProxyType, NoProxy).toInt());
}

void Settings::setProxyType(ProxyType type)
{
    d->values.replace(scProxyType, int(type));
}

QNetworkProxy Settings::ftpProxy() const
{
    // Without a stored proxy this is a default-constructed QNetworkProxy, whose type is
    // DefaultProxy and not NoProxy.
    return value(scFtpProxy).value<QNetworkProxy>();
}

// Storing a proxy does not change proxyType(); a caller that wants it treated as user-defined sets
// the type as well.
void Settings::setFtpProxy(const QNetworkProxy &proxy)
{
    d->values.replace(scFtpProxy, QVariant::fromValue(proxy));
}

QNetworkProxy Settings::httpProxy() const
{
    return value(scHttpProxy).value<QNetworkProxy>();
}

void Settings::setHttpProxy(const QNetworkProxy &proxy)
{
    // replace() keeps a single entry under the key; insert() would leave the former proxy stored
    // beside the new one.
    d->values.replace(scHttpProxy, QVariant::fromValue(proxy));
}

} // namespace Vireo
