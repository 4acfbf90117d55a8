/*
 * Builds a package repository and installers from a config folder and a folder of packages. The
 * constructor reads and checks the packages, so the writing methods can work from the list it
 * leaves in m_packages. A repository gets packed metadata and content with an Updates.xml; an
 * installer is the base executable followed by a resource bundle and, when offline, the content
 * archives. contentArchive() packs each package once and shares the result between outputs, and
 * workFolder() supplies the one temporary folder for such results. Failures leave as Error
 * exceptions.
 */
#include "examplepackager.h"

#include "archivewriter.h"
#include "binarycontentwriter.h"
#include "binaryformat.h"
#include "error.h"
#include "sevenzipexception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QTemporaryDir>

using Vireo::Error;

namespace {

// In milliseconds, as waitForFinished() takes it: 300000 gives a tool five minutes.
constexpr int ToolTimeout = 300000;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// QSaveFile replaces the path only in commit(), so a failed open or a short write leaves an older
// file as it was.
void writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

// The root tag is checked too, because a well-formed file of another kind would look like one with
// all its fields missing.
QDomDocument readXml(const QString &path, const QString &rootTag)
{
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(readFile(path), &message, &line))
        throw Error(QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(message));
    if (document.documentElement().tagName() != rootTag)
        throw Error(QStringLiteral("%1: the root element must be %2").arg(path, rootTag));
    return document;
}

// A missing element and an empty one both give an empty string. Where the difference matters, the
// element itself must be asked for, as checkPackages() does with Script.
QString childText(const QDomElement &element, const QString &tag)
{
    return element.firstChildElement(tag).text().trimmed();
}

// Names become folders of the repository and of the installer's resources.
bool isPlainName(const QString &name)
{
    // "core.1-2" passes. ".core" fails at its first character, "a/b" at the slash and "a..b" only
    // at the second test. Versions go through the same check, since they become part of file
    // names.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.\\-]*$"));
    return plain.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// A 7z archive of what lies in the folder, each entry under its own name,
// written straight into the file.
void writeArchive(const QString &folder, const QString &target, const QString &prefix = QString())
{
    // The target name appears only with commit(), so an exception halfway leaves no partial
    // archive there.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Could not write %1: %2").arg(target, file.errorString()));
    try {
        Lib7z::ArchiveWriter writer(&file);
        writer.open();
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // With the prefix "core", package.xml is stored as core/package.xml; without one it stays
        // package.xml.
        for (const QFileInfo &entry : entries)
            writer.addPath(entry.filePath(), prefix.isEmpty() ? entry.fileName() : prefix + QLatin1Char('/') + entry.fileName());
        // The archive must be finished before commit() puts the file in place.
        writer.close();
    } catch (const Lib7z::SevenZipException &error) {
        throw Error(QStringLiteral("Could not archive %1: %2").arg(folder, error.message()));
    }
    if (!file.commit())
        throw Error(QStringLiteral("Could not write %1: %2").arg(target, file.errorString()));
}

// What the payload takes once unpacked: the bytes of its files.
qint64 payloadSize(const QString &folder)
{
    qint64 size = 0;
    // Hidden files count as payload. Links to files do not, as their bytes belong to another file.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

// Reads through the device, so a large archive is not loaded as a whole. The result is 40 hex
// digits, the form used both in the .sha1 entries and in Updates.xml.
QByteArray fileSha1Hex(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return hash.result().toHex();
}

void makeFolder(const QString &path)
{
    // mkpath() creates missing parents and also succeeds when the folder exists, so callers need
    // not check first.
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("Could not create the folder %1").arg(path));
}

void copyFile(const QString &source, const QString &target)
{
    // QFile::copy() does not overwrite. If the old file cannot be removed, the copy fails and
    // reports it.
    QFile::remove(target);
    QFile in(source);
    if (!in.copy(target))
        throw Error(QStringLiteral("Could not copy %1 to %2: %3").arg(source, target, in.errorString()));
}

void runTool(const QString &program, const QStringList &arguments, const QString &workingFolder = QString())
{
    QProcess tool;
    if (!workingFolder.isEmpty())
        tool.setWorkingDirectory(workingFolder);
    // What the tool writes to its error channel appears on the packager's own, next to the
    // exception's short reason.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(program, arguments);
    if (!tool.waitForFinished(ToolTimeout) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        // Read before kill(), which would replace the cause with an error of its own. UnknownError
        // means QProcess itself met no problem, so the exit code is the useful part, as in "exit
        // code 1".
        const QString reason = tool.error() == QProcess::UnknownError
            ? QStringLiteral("exit code %1").arg(tool.exitCode()) : tool.errorString();
        tool.kill();
        tool.waitForFinished(5000);
        throw Error(QStringLiteral("%1 failed: %2").arg(program, reason));
    }
}

// A file the package names, inside its meta folder.
bool isMetaFile(const QString &metaFolder, const QString &name)
{
    // cleanPath() resolves ".." before the comparison: with the meta folder /p/core/meta,
    // "../data/x" becomes /p/core/data/x and is refused, while "img/../a.js" becomes
    // /p/core/meta/a.js and is accepted if that file exists.
    const QString path = QDir::cleanPath(metaFolder + QLatin1Char('/') + name);
    return !name.isEmpty() && QDir::isRelativePath(name) && path.startsWith(metaFolder + QLatin1Char('/'))
        && QFileInfo(path).isFile();
}

// The package names of a Dependencies list: entries are separated by commas
// and may carry a version requirement after the first dash.
// Each entry is a package name as a whole, as the installer reads it first;
// else the text before its first "-", a version requirement following.
QStringList dependencyNames(const QString &list, const QSet<QString> &packages)
{
    QStringList names;
    const QStringList entries = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // With the packages core and core-gui, the list "core-gui, core-1.2, core" gives core-gui,
        // core, core. An entry without a dash makes indexOf() return -1, and left(-1) returns the
        // whole text, so an unknown name reaches the caller's check unchanged.
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            names.append(packages.contains(trimmed) ? trimmed : trimmed.left(trimmed.indexOf(QLatin1Char('-'))));
    }
    return names;
}

// A Repository element without a Url does not count. A missing RemoteRepositories gives a null
// element without children, so the loop does not run and the answer is false, which the
// constructor turns into offline only.
bool namesRemoteRepository(const QDomElement &config)
{
    const QDomElement repositories = config.firstChildElement(QStringLiteral("RemoteRepositories"));
    for (QDomElement repository = repositories.firstChildElement(QStringLiteral("Repository")); !repository.isNull();
         repository = repository.nextSiblingElement(QStringLiteral("Repository"))) {
        if (!childText(repository, QStringLiteral("Url")).isEmpty())
            return true;
    }
    return false;
}

} // namespace

ExamplePackager::ExamplePackager(const QString &configFolder, const QString &packagesFolder)
    : m_configFolder(QFileInfo(configFolder).absoluteFilePath())
{
    const QDomElement config = readXml(m_configFolder + QLatin1String("/config.xml"), QStringLiteral("Installer"))
                                   .documentElement();
    m_productName = childText(config, QStringLiteral("Name"));
    m_productVersion = childText(config, QStringLiteral("Version"));
    if (m_productName.isEmpty() || m_productVersion.isEmpty())
        throw Error(QStringLiteral("%1/config.xml needs a Name and a Version").arg(configFolder));
    m_offlineOnly = !namesRemoteRepository(config);
    // Without packages the object can still write an online installer; requirePackages() guards
    // the methods that need them.
    if (packagesFolder.isEmpty())
        return;

    const QString packagesRoot = QFileInfo(packagesFolder).absoluteFilePath();
    if (!QFileInfo(packagesRoot).isDir())
        throw Error(QStringLiteral("%1 is no folder").arg(packagesFolder));
    // Sorted by name, so that the order in the outputs does not depend on the disk.
    const QFileInfoList folders = QDir(packagesRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &folder : folders) {
        Package package;
        package.name = folder.fileName();
        if (!isPlainName(package.name))
            throw Error(QStringLiteral("%1: a package name may hold only letters, digits, '.', '-' and '_'")
                            .arg(folder.filePath()));
        package.metaFolder = folder.filePath() + QLatin1String("/meta");
        const QDomElement meta = readXml(package.metaFolder + QLatin1String("/package.xml"), QStringLiteral("Package"))
                                     .documentElement();
        package.version = childText(meta, QStringLiteral("Version"));
        // The version starts file names such as 1.0.2content.7z, so it must be as plain as a
        // package name.
        if (package.version.isEmpty() || !isPlainName(package.version) || childText(meta, QStringLiteral("ReleaseDate")).isEmpty())
            throw Error(QStringLiteral("%1/package.xml needs a plain Version and a ReleaseDate").arg(package.metaFolder));
        const QString data = folder.filePath() + QLatin1String("/data");
        // An empty data folder counts as none: dataFolder stays empty, and the writing methods
        // take that as a package without a content archive.
        if (QFileInfo(data).isDir() && !QDir(data).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            package.dataFolder = data;
        m_packages.append(package);
    }
    if (m_packages.isEmpty())
        throw Error(QStringLiteral("%1 holds no packages").arg(packagesFolder));
    // Waits until all folders are read, because a dependency may name a package that comes later
    // in the list.
    checkPackages();
}

ExamplePackager::~ExamplePackager() = default;

// What a package names must be there: an installer that finds it missing
// fails only on the user's machine.
void ExamplePackager::checkPackages() const
{
    QSet<QString> names;
    for (const Package &package : m_packages)
        names.insert(package.name);
    for (const Package &package : m_packages) {
        const QString xml = package.metaFolder + QLatin1String("/package.xml");
        const QDomElement meta = readXml(xml, QStringLiteral("Package")).documentElement();
        const QStringList dependencies = dependencyNames(childText(meta, QStringLiteral("Dependencies")), names);
        for (const QString &dependency : dependencies) {
            if (!names.contains(dependency))
                throw Error(QStringLiteral("%1: the dependency %2 is no package of this product").arg(xml, dependency));
        }
        const QString script = childText(meta, QStringLiteral("Script"));
        // Leaving Script out is allowed, but an empty Script element is refused, since
        // isMetaFile() rejects an empty name. Hence the test on the element and not on its text.
        if (!meta.firstChildElement(QStringLiteral("Script")).isNull() && !isMetaFile(package.metaFolder, script)) {
            throw Error(QStringLiteral("%1: the script \"%2\" is no file in %3").arg(xml, script, package.metaFolder));
        }
        // A package without Licenses passes: the null element has no first child, and the loop
        // does not start.
        const QDomElement licences = meta.firstChildElement(QStringLiteral("Licenses"));
        for (QDomElement licence = licences.firstChildElement(QStringLiteral("License")); !licence.isNull();
             licence = licence.nextSiblingElement(QStringLiteral("License"))) {
            const QString file = licence.attribute(QStringLiteral("file"));
            if (!isMetaFile(package.metaFolder, file)) {
                throw Error(QStringLiteral("%1: the licence file \"%2\" of \"%3\" is no file in %4")
                                .arg(xml, file, licence.attribute(QStringLiteral("name")), package.metaFolder));
            }
        }
    }
}

void ExamplePackager::requirePackages() const
{
    if (m_packages.isEmpty())
        throw Error(QStringLiteral("A repository and an offline installer need a packages folder"));
}

// Only the first call decides the place; later calls get the same folder whatever they pass. The
// folder is kept in m_work because cached archives and the stripped base stay in it between calls.
QString ExamplePackager::workFolder(const QString &near)
{
    if (!m_work) {
        // Beside the output, on its disk: the archives may be large.
        makeFolder(near);
        m_work = std::make_unique<QTemporaryDir>(near + QLatin1String("/.orlo-package-XXXXXX"));
        if (!m_work->isValid())
            throw Error(QStringLiteral("Could not create a temporary folder in %1: %2").arg(near, m_work->errorString()));
    }
    return m_work->path();
}

// Expects a package with a data folder. The first call packs it, straight to the wanted path if
// there is one, and remembers path, size and hash under the package name. After writeRepository()
// the remembered path lies inside the repository, so an installer written next reads the archive
// from there and needs it to be still in place.
ExamplePackager::ContentArchive ExamplePackager::contentArchive(const Package &package, const QString &wantedPath)
{
    auto found = m_contentArchives.find(package.name);
    if (found == m_contentArchives.end()) {
        ContentArchive archive;
        archive.path = wantedPath.isEmpty() ? workFolder(QDir::tempPath()) + QLatin1Char('/') + package.name
                + QLatin1String(".content.7z")
                                            : wantedPath;
        writeArchive(package.dataFolder, archive.path);
        archive.size = QFileInfo(archive.path).size();
        archive.sha1 = fileSha1Hex(archive.path);
        found = m_contentArchives.insert(package.name, archive);
    } else if (!wantedPath.isEmpty() && wantedPath != found->path) {
        // A second place gets a copy instead of a new packing. The returned path still names the
        // first file, while size and hash hold for both.
        copyFile(found->path, wantedPath);
    }
    return *found;
}

// May pack content as a side effect, because the compressed size comes from the finished archive.
// metaHashes maps package names to the hashes of their meta archives; a name that is not in it
// gets no SHA1 element.
QByteArray ExamplePackager::updatesXml(const QHash<QString, QByteArray> &metaHashes)
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(QStringLiteral("Updates"));
    document.appendChild(root);
    // A text node leaves it to the document to escape characters such as & and <.
    auto addText = [&](QDomElement &parent, const QString &tag, const QString &text) {
        QDomElement element = document.createElement(tag);
        element.appendChild(document.createTextNode(text));
        parent.appendChild(element);
    };
    addText(root, QStringLiteral("ApplicationName"), m_productName);
    addText(root, QStringLiteral("ApplicationVersion"), m_productVersion);
    addText(root, QStringLiteral("Checksum"), QStringLiteral("true"));

    for (const Package &package : qAsConst(m_packages)) {
        QDomElement update = document.createElement(QStringLiteral("PackageUpdate"));
        addText(update, QStringLiteral("Name"), package.name);
        const QDomElement meta = readXml(package.metaFolder + QLatin1String("/package.xml"), QStringLiteral("Package"))
                                     .documentElement();
        // Takes the elements of package.xml over as they are, except Name: the folder name written
        // above is the one that counts. Nodes belong to their document, so importNode() makes a
        // deep copy for this one.
        for (QDomElement child = meta.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() != QLatin1String("Name"))
                update.appendChild(document.importNode(child, true));
        }
        // Stays 0 for a package without data, which still gets its UpdateFile element but no list
        // of archives.
        qint64 compressedSize = 0;
        if (!package.dataFolder.isEmpty()) {
            addText(update, QStringLiteral("DownloadableArchives"), QStringLiteral("content.7z"));
            compressedSize = contentArchive(package).size;
        }
        // The download and disk-space figures the wizard shows come from here.
        QDomElement sizes = document.createElement(QStringLiteral("UpdateFile"));
        sizes.setAttribute(QStringLiteral("CompressedSize"), QString::number(compressedSize));
        sizes.setAttribute(QStringLiteral("UncompressedSize"),
                           QString::number(package.dataFolder.isEmpty() ? 0 : payloadSize(package.dataFolder)));
        update.appendChild(sizes);
        if (metaHashes.contains(package.name))
            addText(update, QStringLiteral("SHA1"), QString::fromLatin1(metaHashes.value(package.name)));
        root.appendChild(update);
    }
    return document.toByteArray(4);
}

// Package core in version 1.0 gives core/1.0meta.7z, core/1.0content.7z and
// core/1.0content.7z.sha1. Updates.xml comes last, because it records the hashes of the meta
// archives and the sizes of the content archives made in the loop.
void ExamplePackager::writeRepository(const QString &folder)
{
    requirePackages();
    makeFolder(folder);
    QHash<QString, QByteArray> metaHashes;
    for (const Package &package : qAsConst(m_packages)) {
        const QString packageFolder = folder + QLatin1Char('/') + package.name;
        makeFolder(packageFolder);
        // The metadata job unpacks every meta archive into one folder.
        const QString meta = packageFolder + QLatin1Char('/') + package.version + QLatin1String("meta.7z");
        writeArchive(package.metaFolder, meta, package.name);
        metaHashes.insert(package.name, fileSha1Hex(meta));
        if (package.dataFolder.isEmpty())
            continue;
        const QString contentPath = packageFolder + QLatin1Char('/') + package.version + QLatin1String("content.7z");
        // Asking for the final path here has the archive written in place, and updatesXml() then
        // finds it in the cache.
        writeFile(contentPath + QLatin1String(".sha1"), contentArchive(package, contentPath).sha1);
    }
    writeFile(folder + QLatin1String("/Updates.xml"), updatesXml(metaHashes));
}

// Collects the files in a qrc list, has rcc turn it into a binary bundle and returns its bytes.
// They are read before the temporary folder goes away with the local object.
QByteArray ExamplePackager::resourceBundle(bool withPackages)
{
    QTemporaryDir work;
    if (!work.isValid())
        throw Error(QStringLiteral("Could not create a temporary folder: %1").arg(work.errorString()));
    QByteArray qrc = "<RCC><qresource prefix=\"/\">\n";
    auto add = [&](const QString &alias, const QString &source) {
        // The list is XML, and a file name may contain & or <, so both strings are escaped.
        qrc += "<file alias=\"" + alias.toHtmlEscaped().toUtf8() + "\">" + source.toHtmlEscaped().toUtf8() + "</file>\n";
    };
    // The whole config folder: config.xml names its pictures relative to it.
    QDirIterator config(m_configFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (config.hasNext()) {
        // Absolute, because rcc runs in the temporary folder and would look for relative paths
        // there.
        const QString path = QFileInfo(config.next()).absoluteFilePath();
        const QString name = QDir(m_configFolder).relativeFilePath(path);
        // The installer's own switch is the packager's to write.
        if (name != QLatin1String("config-internal.ini"))
            add(QStringLiteral("installer-config/") + name, path);
    }
    if (withPackages) {
        // The installer's own switch: an appended installer has no other place for it.
        writeFile(work.filePath(QStringLiteral("config-internal.ini")),
                  QByteArray("[General]\nofflineOnly=") + (m_offlineOnly ? "true" : "false") + '\n');
        add(QStringLiteral("installer-config/config-internal.ini"), work.filePath(QStringLiteral("config-internal.ini")));
        for (const Package &package : qAsConst(m_packages)) {
            QDirIterator it(package.metaFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = QFileInfo(it.next()).absoluteFilePath();
                // The same layout as the meta archives of a repository have inside:
                // core/package.xml and so on, with Updates.xml at the root.
                add(QStringLiteral("%1/%2").arg(package.name, QDir(package.metaFolder).relativeFilePath(path)), path);
            }
        }
        // No hashes are passed, since the metadata lies in the bundle as single files and not as
        // meta archives.
        writeFile(work.filePath(QStringLiteral("Updates.xml")), updatesXml({}));
        add(QStringLiteral("Updates.xml"), work.filePath(QStringLiteral("Updates.xml")));
    }
    qrc += "</qresource></RCC>\n";
    writeFile(work.filePath(QStringLiteral("bundle.qrc")), qrc);
    // The relative names resolve in the working folder given as the last argument, where
    // bundle.qrc was just written.
    runTool(m_rcc, { QStringLiteral("-binary"), QStringLiteral("-o"), QStringLiteral("bundle.rcc"), QStringLiteral("bundle.qrc") },
            work.path());
    return readFile(work.filePath(QStringLiteral("bundle.rcc")));
}

// Returns the base itself when debug information is kept, else the path of a stripped copy; the
// given executable is not changed.
QString ExamplePackager::preparedBase(const QString &baseExecutable, const QString &target)
{
    if (!QFileInfo(baseExecutable).isFile())
        throw Error(QStringLiteral("The base executable %1 is no file").arg(baseExecutable));
    if (m_keepDebugInformation)
        return baseExecutable;
    // Debug information is most of the program; every installation's
    // maintenance tool would carry it.
    const QString stripped = workFolder(QFileInfo(target).absolutePath()) + QLatin1String("/base");
    // There is one copy under one name. It is reused while the same base is asked for, so an
    // offline and an online installer made from one base strip it once; another base takes its
    // place.
    if (m_strippedFrom != baseExecutable) {
        QFile::remove(stripped);
        runTool(m_objcopy, { QStringLiteral("--strip-all"), baseExecutable, stripped });
        m_strippedFrom = baseExecutable;
    }
    return stripped;
}

void ExamplePackager::writeInstaller(const QString &baseExecutable, const QString &target, bool withPackages)
{
    // Called only for its effect: the first call fixes the work folder beside the target. Without
    // it, resourceBundle() could reach contentArchive() first, which would put the folder and the
    // large archives under the system's temporary path.
    workFolder(QFileInfo(target).absolutePath());
    Vireo::BinaryContentParts parts;
    parts.magicMarker = Vireo::MagicInstallerMarker;
    parts.magicCookie = Vireo::MagicCookie;
    parts.resources.append(resourceBundle(withPackages));
    if (withPackages) {
        for (const Package &package : qAsConst(m_packages)) {
            // A package without data is still entered, with an empty list of archives.
            Vireo::BinaryContentParts::Component component;
            component.name = package.name.toUtf8();
            // Named as in the repository and with its checksum beside it, so
            // that a local repository dumped from the installer serves what an
            // online installer asks for.
            if (!package.dataFolder.isEmpty()) {
                const ContentArchive content = contentArchive(package);
                const QByteArray name = (package.version + QLatin1String("content.7z")).toUtf8();
                // An entry brings either a file path or the bytes themselves. The archive goes in
                // by path, so that it need not be held in memory here, and the short hash goes in
                // directly.
                component.archives.append({ name, QByteArray(), content.path });
                component.archives.append({ name + ".sha1", content.sha1, QString() });
            }
            parts.components.append(component);
        }
    }

    const QString base = preparedBase(baseExecutable, target);
    QFile baseFile(base);
    if (!baseFile.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read %1: %2").arg(base, baseFile.errorString()));
    // An exception before commit() leaves an older installer at the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
    // The program comes first and the content after it, so the result still begins as the
    // executable it was made from.
    Vireo::appendData(&out, &baseFile, baseFile.size());
    Vireo::writeBinaryContent(&out, parts);
    if (!out.commit())
        throw Error(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
    // Adds the execute bits to those the file has, after commit() has put it under its final name.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ExeUser
                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

void ExamplePackager::writeOfflineInstaller(const QString &baseExecutable, const QString &target)
{
    requirePackages();
    writeInstaller(baseExecutable, target, true);
}

// Works without packages: the bundle then holds only the config folder, without the offline
// switch, the package metadata and Updates.xml.
void ExamplePackager::writeOnlineInstaller(const QString &baseExecutable, const QString &target)
{
    writeInstaller(baseExecutable, target, false);
}
