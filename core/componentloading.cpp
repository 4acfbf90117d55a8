// Filling a component from repository metadata or from the installed record,
// and loading its forms, translations, licence texts and script.
#include "component.h"

#include "commaregexp.h"
#include "component_p.h"
#include "error.h"
#include "fileutils.h"
#include "packageinfo.h"
#include "packagemanagercore.h"
#include "plainfilename.h"
#include "scriptengine.h"
#include "settings.h"
#include "update.h"

#include <QApplication>
#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QUiLoader>

namespace Vireo {

namespace {

// Values copied into the component as they are. The keys that need work of their own, such as
// forms and licences, are fetched separately in loadDataFromPackage().
const char *const PackageKeys[] = {
    "Name", "DisplayName", "Description", "Default", "AutoDependOn", "CompressedSize", "UncompressedSize",
    "Version", "inheritVersionFrom", "Dependencies", "DownloadableArchives", "Virtual", "SortingPriority",
    "Essential", "UpdateText", "NewComponent", "RequiresAdminRights", "Script", "Replaces", "ReleaseDate"
};

// One loader for the whole program, gone with the application object.
QUiLoader *formLoader()
{
    // Becomes null by itself when the application object deletes the loader, so a stale pointer is
    // not handed out.
    static QPointer<QUiLoader> loader;
    if (!loader)
        loader = new QUiLoader(QCoreApplication::instance());
    return loader;
}

// A file of the package's metadata folder that is safe to read: a regular
// file (a FIFO would block the read for ever) that, links resolved, still
// lies inside the folder.
bool isRegularFileInside(const QString &directory, const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // The metadata an installer carries is a resource: it has no links and
    // no canonical path, so its cleaned path is the one to compare.
    if (path.startsWith(QLatin1Char(':'))) {
        // Cleaning resolves ".." parts, so :/a/../b/x is compared as :/b/x and does not pass as
        // lying inside :/a.
        const QString folder = QDir::cleanPath(directory);
        return folder.startsWith(QLatin1Char(':')) && QDir::cleanPath(path).startsWith(folder + QLatin1Char('/'));
    }
    const QString folder = QFileInfo(directory).canonicalFilePath();
    const QString file = info.canonicalFilePath();
    // A missing folder has an empty canonical path; without the first test the prefix would be
    // just "/" and match each absolute path. The added slash keeps /tmp/pkg2/x from passing as a
    // file of /tmp/pkg.
    return !folder.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

// The files of the folder whose names match one of the patterns. A pattern
// is matched against names only, so one with a folder part matches nothing.
QStringList matchingFiles(const QString &directory, const QStringList &patterns)
{
    QStringList plainPatterns;
    for (const QString &pattern : patterns) {
        if (isPlainFileName(pattern))
            plainPatterns.append(pattern);
    }
    QStringList files;
    // An empty filter list would make the iterator return every file, so a list with no usable
    // pattern has to end here.
    if (plainPatterns.isEmpty())
        return files;
    // No flag for subfolders is given, so only the folder's own files are visited, in no promised
    // order.
    QDirIterator it(directory, plainPatterns, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isRegularFileInside(directory, path))
            files.append(path);
    }
    return files;
}

// Cuts at the first dot, not the last: de_at.extra.qm gives de_at.
QString firstDotBaseName(const QString &fileName)
{
    return QFileInfo(fileName).baseName();
}

// A name from metadata that becomes part of a path.
void checkPlainName(const QString &name, const QString &what)
{
    if (!isPlainFileName(name))
        throw Error(Component::tr("The %1 name \"%2\" is not a plain file name.").arg(what, name));
}

// A script literal for any text: every character that could end the string
// or the statement is written as an escape.
QString scriptStringLiteral(const QString &text)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : text) {
        // Letters and digits of any script stay readable, and none of these characters can end the
        // literal.
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            literal.append(c);
        else
            literal.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
    return literal + QLatin1Char('\'');
}

} // namespace

// Collects the fields the package really has and hands them to the other overload, so both sources
// of metadata follow the same rules.
void Component::loadDataFromPackage(const WrenUpdater::Update &package)
{
    QHash<QString, QVariant> fields;
    QStringList keys{ QStringLiteral("ForcedInstallation"), QStringLiteral("UserInterfaces"),
                      QStringLiteral("Translations"), QStringLiteral("Licenses") };
    for (const char *key : PackageKeys)
        keys.append(QLatin1String(key));
    for (const QString &key : qAsConst(keys)) {
        // An invalid value means the package has no such field; leaving it out lets the defaults
        // of the other overload apply.
        const QVariant value = package.data(key);
        if (value.isValid())
            fields.insert(key, value);
    }
    loadDataFromPackage(fields, package.sourceInfoUrl());
}

// Sets the plain values first, because the later steps build their paths from the name. The forms,
// translations and licence texts follow, and a failure there throws with the values already set.
void Component::loadDataFromPackage(const QHash<QString, QVariant> &fields, const QUrl &sourceInfoUrl)
{
    for (const char *key : PackageKeys) {
        const QString name = QLatin1String(key);
        // An absent field becomes an empty text, so loading again also clears values the new
        // metadata no longer has.
        setValue(name, fields.value(name).toString());
    }

    // Lower case makes "True" and "TRUE" count as well; a missing field means not forced.
    QString forced = fields.value(QStringLiteral("ForcedInstallation"), QStringLiteral("false")).toString().toLower();
    // The program-wide switch wins over the metadata, so the component stays free to be unchecked.
    if (PackageManagerCore::noForceInstallation())
        forced = QStringLiteral("false");
    setValue(QStringLiteral("ForcedInstallation"), forced);
    if (forced == QLatin1String("true")) {
        // A forced component is shown checked and the user cannot change it.
        setEnabled(false);
        setCheckable(false);
        setCheckState(Qt::Checked);
    }

    d->localTempPath = pathFromUrl(sourceInfoUrl);

    const QStringList forms = splitCommaList(fields.value(QStringLiteral("UserInterfaces")).toString());
    const QStringList translations = splitCommaList(fields.value(QStringLiteral("Translations")).toString());
    const QHash<QString, QVariant> licenseFiles = fields.value(QStringLiteral("Licenses")).toHash();
    // Most of the work below is reading files; with none named, the name is not used in a path
    // here and needs no check.
    if (forms.isEmpty() && translations.isEmpty() && licenseFiles.isEmpty())
        return;

    checkPlainName(d->name, tr("component"));
    // A folder /tmp/meta and a component named demo give /tmp/meta/demo.
    const QString directory = QStringLiteral("%1/%2").arg(d->localTempPath, d->name);
    if (!forms.isEmpty())
        loadUserInterfaces(directory, forms);
    if (!translations.isEmpty())
        loadTranslations(directory, translations);
    // The slash is added because loadLicenses() joins the folder and the file name without one.
    if (!licenseFiles.isEmpty())
        loadLicenses(directory + QLatin1Char('/'), licenseFiles);
}

// Loads each matching form into a widget and files it under its object name. A form that fails
// throws, while the ones loaded before it stay registered.
void Component::loadUserInterfaces(const QString &directory, const QStringList &patterns)
{
    // Widgets need a QApplication; in a program without one the forms are skipped without an
    // error.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QStringList files = matchingFiles(directory, patterns);
    for (const QString &path : files) {
        QFile file(path);
        const QString fileName = QFileInfo(path).fileName();
        if (!file.open(QIODevice::ReadOnly)) {
            throw Error(tr("Could not open the requested UI file '%1'. Error: %2")
                            .arg(fileName, file.errorString()));
        }
        QUiLoader *loader = formLoader();
        loader->setTranslationEnabled(true);
        // Lets the loaded widgets translate themselves again when the language changes at run
        // time.
        loader->setLanguageChangeEnabled(true);
        // Made without a parent, so the component's private object deletes it, unless a new owner
        // has done so before.
        QWidget *widget = loader->load(&file, nullptr);
        if (!widget) {
            throw Error(tr("Could not load the requested UI file '%1'. Error: %2")
                            .arg(fileName, tr("An error has occurred while reading the UI file.")));
        }
        // A later form of the same name takes the place of the earlier one.
        delete d->userInterfaces.value(widget->objectName()).data();
        // The key is the object name inside the form, not the file name; scripts ask for it
        // through userInterface().
        d->userInterfaces.insert(widget->objectName(), widget);
    }
}

void Component::loadTranslations(const QString &directory, const QStringList &patterns)
{
    const QStringList languages = QLocale().uiLanguages();
    QString language = languages.isEmpty() ? QStringLiteral("en_us") : languages.first();
    // Qt reports languages as de-AT, but the files are named with an underscore.
    language.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList allowed = d->core ? d->core->settings().translations() : QStringList();

    const QStringList files = matchingFiles(directory, patterns);
    for (const QString &path : files) {
        const QString baseName = firstDotBaseName(path);
        if (!language.startsWith(baseName, Qt::CaseInsensitive))
            continue;
        // An empty list in the settings allows each language. Otherwise an entry has to begin with
        // the base name: the entry de_at.qm admits de.qm as well as de_at.qm.
        if (!allowed.isEmpty()) {
            const bool listed = std::any_of(allowed.cbegin(), allowed.cend(), [&baseName](const QString &entry) {
                return entry.startsWith(baseName, Qt::CaseInsensitive);
            });
            if (!listed)
                continue;
        }
        // The component is the parent, so the translator goes away with it, and Qt then stops
        // using it.
        QTranslator *translator = new QTranslator(this);
        if (!translator->load(path)) {
            // Deleted at once; otherwise the useless object would stay until the component itself
            // goes.
            delete translator;
            throw Error(tr("Could not open the requested translation file '%1'.").arg(path));
        }
        QCoreApplication::installTranslator(translator);
    }
}

// Reads each licence text, first in the user's language and then from the file as named in the
// metadata. A licence that can be read in neither form throws, so none is left out silently.
void Component::loadLicenses(const QString &directory, const QHash<QString, QVariant> &licenses)
{
    for (auto it = licenses.cbegin(); it != licenses.cend(); ++it) {
        const QString fileName = it.value().toString();
        checkPlainName(fileName, tr("licence file"));
        const QFileInfo info(fileName);
        // For license.txt and the locale de_DE this is license_de_de.txt. The suffix starts at the
        // first dot: eula.v3.txt becomes eula_de_de.v3.txt. All four parts go into one arg() call,
        // so a percent sign in a name is not taken for a place marker.
        QFile file(QStringLiteral("%1%2_%3.%4").arg(directory, info.baseName(), QLocale().name().toLower(),
                                                    info.completeSuffix()));
        // The location is tested before opening, because opening a FIFO could already block.
        if (!isRegularFileInside(directory, file.fileName()) || !file.open(QIODevice::ReadOnly)) {
            qDebug() << "Unable to open translated license file. Using untranslated fallback.";
            // Allowed because the file is not open at this point.
            file.setFileName(directory + fileName);
            // The check also fails for a missing file, so existence is asked first; a missing file
            // goes on to open(), whose error text says what is wrong.
            if (QFileInfo::exists(file.fileName()) && !isRegularFileInside(directory, file.fileName())) {
                throw Error(tr("Could not open the requested license file '%1'. Error: %2")
                                .arg(fileName, tr("It is no regular file inside the package's folder.")));
            }
            if (!file.open(QIODevice::ReadOnly)) {
                throw Error(tr("Could not open the requested license file '%1'. Error: %2")
                                .arg(fileName, file.errorString()));
            }
        }
        // The name from the metadata is kept even when the translated text was read. The bytes are
        // taken as UTF-8.
        d->licenses.insert(it.key(), qMakePair(fileName, QString::fromUtf8(file.readAll())));
    }
}

// Fills the values from the record of an installed package instead of from a repository. No files
// are read, so forms, licences and the metadata folder are left untouched.
void Component::loadDataFromInstalledPackage(const WrenUpdater::PackageInfo &package)
{
    setValue(QStringLiteral("Name"), package.name);
    setValue(QStringLiteral("DisplayName"), package.title);
    setValue(QStringLiteral("Description"), package.description);
    setValue(QStringLiteral("Version"), package.version);
    setValue(QStringLiteral("inheritVersionFrom"), package.inheritVersionFrom);
    // Kept apart from Version, so the installed version stays known when Version is set to
    // something else.
    setValue(QStringLiteral("InstalledVersion"), package.version);
    setValue(QStringLiteral("LastUpdateDate"), package.lastUpdateDate.toString(Qt::TextDate));
    setValue(QStringLiteral("InstallDate"), package.installDate.toString(Qt::TextDate));
    setValue(QStringLiteral("UncompressedSize"), QString::number(package.uncompressedSize));
    // Joined without blanks, in the comma form that splitCommaList() takes apart.
    setValue(QStringLiteral("Dependencies"), package.dependencies.join(QLatin1Char(',')));

    setValue(QStringLiteral("ForcedInstallation"),
             package.forcedInstallation ? QStringLiteral("true") : QStringLiteral("false"));
    if (package.forcedInstallation && !PackageManagerCore::noForceInstallation()) {
        setEnabled(false);
        setCheckable(false);
        setCheckState(Qt::Checked);
    }
    setValue(QStringLiteral("Virtual"), package.virtualComponent ? QStringLiteral("true") : QStringLiteral("false"));
    // The same text setInstalled() writes and isInstalled() compares with.
    setValue(QStringLiteral("CurrentState"), QStringLiteral("Installed"));
}

// Finds the script in the package's metadata folder and runs it. It does nothing for a component
// without a script or without such a folder.
void Component::loadComponentScript()
{
    const QString script = d->values.value(QStringLiteral("Script"));
    if (d->localTempPath.isEmpty() || script.isEmpty())
        return;
    checkPlainName(d->name, tr("component"));
    // Both names become parts of one path, so each is checked before the path is built.
    checkPlainName(script, tr("script"));
    const QString folder = QStringLiteral("%1/%2").arg(d->localTempPath, d->name);
    const QString path = folder + QLatin1Char('/') + script;
    // A missing file is the script engine's to report; anything else that is
    // no regular file of the folder is not read at all.
    if (QFileInfo::exists(path) && !isRegularFileInside(folder, path)) {
        throw Error(tr("Could not open the requested script file at %1: %2.")
                        .arg(path, tr("It is no regular file inside the package's folder")));
    }
    evaluateComponentScript(path);
}

void Component::evaluateComponentScript(const QString &fileName)
{
    // The name goes in as an escaped literal: it must never become script code.
    const QString injection = QStringLiteral("var component = installer.componentByName(%1); component.name;")
                                  .arg(scriptStringLiteral(d->name));
    // When the engine throws, the former script object stays and loaded() is not emitted.
    d->scriptObject = d->core->componentScriptEngine()->loadInContext(QStringLiteral("Component"), fileName,
                                                                      injection);
    // Comes after the assignment, so a receiver can already call into the new script.
    emit loaded();
    retranslateScript();
}

} // namespace Vireo
