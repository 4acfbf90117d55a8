#include "examplepackager.h"

#include "archivewriter.h"
#include "binarycontentwriter.h"
#include "binaryformat.h"
#include "error.h"
#include "sevenzipexception.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

using Vireo::Error;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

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

QString childText(const QDomElement &element, const QString &tag)
{
    return element.firstChildElement(tag).text().trimmed();
}

// Names become folders of the repository and of the installer's resources.
bool isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.\\-]*$"));
    return plain.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// A 7z archive of what lies in the folder, each entry under its own name.
QByteArray archiveOf(const QString &folder, const QString &prefix = QString())
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    try {
        Lib7z::ArchiveWriter writer(&buffer);
        writer.open();
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries)
            writer.addPath(entry.filePath(), prefix.isEmpty() ? entry.fileName() : prefix + QLatin1Char('/') + entry.fileName());
        writer.close();
    } catch (const Lib7z::SevenZipException &error) {
        throw Error(QStringLiteral("Could not archive %1: %2").arg(folder, error.message()));
    }
    return data;
}

// What the payload takes once unpacked: the bytes of its files.
qint64 payloadSize(const QString &folder)
{
    qint64 size = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("Could not create the folder %1").arg(path));
}

} // namespace

ExamplePackager::ExamplePackager(const QString &configFolder, const QString &packagesFolder)
    : m_configFolder(configFolder)
{
    const QDomElement config = readXml(configFolder + QLatin1String("/config.xml"), QStringLiteral("Installer"))
                                   .documentElement();
    m_productName = childText(config, QStringLiteral("Name"));
    m_productVersion = childText(config, QStringLiteral("Version"));
    if (m_productName.isEmpty() || m_productVersion.isEmpty())
        throw Error(QStringLiteral("%1/config.xml needs a Name and a Version").arg(configFolder));

    const QFileInfoList folders = QDir(packagesFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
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
        if (package.version.isEmpty() || !isPlainName(package.version) || childText(meta, QStringLiteral("ReleaseDate")).isEmpty())
            throw Error(QStringLiteral("%1/package.xml needs a plain Version and a ReleaseDate").arg(package.metaFolder));
        const QString data = folder.filePath() + QLatin1String("/data");
        if (QFileInfo(data).isDir() && !QDir(data).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            package.dataFolder = data;
        m_packages.append(package);
    }
    if (m_packages.isEmpty())
        throw Error(QStringLiteral("%1 holds no packages").arg(packagesFolder));
}

QByteArray ExamplePackager::configXml() const
{
    return readFile(m_configFolder + QLatin1String("/config.xml"));
}

QHash<QString, QByteArray> ExamplePackager::contentArchives() const
{
    QHash<QString, QByteArray> archives;
    for (const Package &package : m_packages) {
        if (!package.dataFolder.isEmpty())
            archives.insert(package.name, archiveOf(package.dataFolder));
    }
    return archives;
}

QByteArray ExamplePackager::updatesXml(const QHash<QString, QByteArray> &metaHashes,
                                       const QHash<QString, QByteArray> &contents) const
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(QStringLiteral("Updates"));
    document.appendChild(root);
    auto addText = [&](QDomElement &parent, const QString &tag, const QString &text) {
        QDomElement element = document.createElement(tag);
        element.appendChild(document.createTextNode(text));
        parent.appendChild(element);
    };
    addText(root, QStringLiteral("ApplicationName"), m_productName);
    addText(root, QStringLiteral("ApplicationVersion"), m_productVersion);
    addText(root, QStringLiteral("Checksum"), QStringLiteral("true"));

    for (const Package &package : m_packages) {
        QDomElement update = document.createElement(QStringLiteral("PackageUpdate"));
        addText(update, QStringLiteral("Name"), package.name);
        const QDomElement meta = readXml(package.metaFolder + QLatin1String("/package.xml"), QStringLiteral("Package"))
                                     .documentElement();
        for (QDomElement child = meta.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() != QLatin1String("Name"))
                update.appendChild(document.importNode(child, true));
        }
        if (!package.dataFolder.isEmpty())
            addText(update, QStringLiteral("DownloadableArchives"), QStringLiteral("content.7z"));
        // The download and disk-space figures the wizard shows come from here.
        QDomElement sizes = document.createElement(QStringLiteral("UpdateFile"));
        sizes.setAttribute(QStringLiteral("CompressedSize"), QString::number(contents.value(package.name).size()));
        sizes.setAttribute(QStringLiteral("UncompressedSize"),
                           QString::number(package.dataFolder.isEmpty() ? 0 : payloadSize(package.dataFolder)));
        update.appendChild(sizes);
        if (metaHashes.contains(package.name))
            addText(update, QStringLiteral("SHA1"), QString::fromLatin1(metaHashes.value(package.name)));
        root.appendChild(update);
    }
    return document.toByteArray(4);
}

void ExamplePackager::writeRepository(const QString &folder) const
{
    makeFolder(folder);
    const QHash<QString, QByteArray> contents = contentArchives();
    QHash<QString, QByteArray> metaHashes;
    for (const Package &package : m_packages) {
        const QString packageFolder = folder + QLatin1Char('/') + package.name;
        makeFolder(packageFolder);
        // The metadata job unpacks every meta archive into one folder.
        const QByteArray meta = archiveOf(package.metaFolder, package.name);
        writeFile(packageFolder + QLatin1Char('/') + package.version + QLatin1String("meta.7z"), meta);
        metaHashes.insert(package.name, sha1Hex(meta));
        if (package.dataFolder.isEmpty())
            continue;
        const QByteArray content = contents.value(package.name);
        const QString contentPath = packageFolder + QLatin1Char('/') + package.version + QLatin1String("content.7z");
        writeFile(contentPath, content);
        writeFile(contentPath + QLatin1String(".sha1"), sha1Hex(content));
    }
    writeFile(folder + QLatin1String("/Updates.xml"), updatesXml(metaHashes, contents));
}

QByteArray ExamplePackager::resourceBundle(const QHash<QString, QByteArray> &contents) const
{
    QTemporaryDir work;
    if (!work.isValid())
        throw Error(QStringLiteral("Could not create a temporary folder: %1").arg(work.errorString()));
    QByteArray qrc = "<RCC><qresource prefix=\"/\">\n";
    auto add = [&](const QString &alias, const QString &source) {
        qrc += "<file alias=\"" + alias.toHtmlEscaped().toUtf8() + "\">" + source.toHtmlEscaped().toUtf8() + "</file>\n";
    };
    add(QStringLiteral("installer-config/config.xml"), QDir(m_configFolder).absoluteFilePath(QStringLiteral("config.xml")));
    for (const Package &package : m_packages) {
        QDirIterator it(package.metaFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QFileInfo(it.next()).absoluteFilePath();
            add(QStringLiteral("%1/%2").arg(package.name, QDir(package.metaFolder).relativeFilePath(path)), path);
        }
    }
    writeFile(work.filePath(QStringLiteral("Updates.xml")), updatesXml({}, contents));
    add(QStringLiteral("Updates.xml"), work.filePath(QStringLiteral("Updates.xml")));
    qrc += "</qresource></RCC>\n";
    writeFile(work.filePath(QStringLiteral("bundle.qrc")), qrc);

    QProcess rcc;
    rcc.setWorkingDirectory(work.path());
    rcc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rcc.start(m_rcc, { QStringLiteral("-binary"), QStringLiteral("-o"), QStringLiteral("bundle.rcc"), QStringLiteral("bundle.qrc") });
    if (!rcc.waitForFinished(120000) || rcc.exitStatus() != QProcess::NormalExit || rcc.exitCode() != 0) {
        rcc.kill();
        throw Error(QStringLiteral("The resource compiler %1 failed: %2").arg(m_rcc, rcc.errorString()));
    }
    return readFile(work.filePath(QStringLiteral("bundle.rcc")));
}

void ExamplePackager::writeOfflineInstaller(const QString &baseExecutable, const QString &target) const
{
    Vireo::BinaryContentParts parts;
    parts.magicMarker = Vireo::MagicInstallerMarker;
    parts.magicCookie = Vireo::MagicCookie;
    const QHash<QString, QByteArray> contents = contentArchives();
    parts.resources.append(resourceBundle(contents));
    for (const Package &package : m_packages) {
        Vireo::BinaryContentParts::Component component;
        component.name = package.name.toUtf8();
        // Named as in the repository and with its checksum beside it, so
        // that a local repository dumped from the installer serves what an
        // online installer asks for.
        if (contents.contains(package.name)) {
            const QByteArray name = (package.version + QLatin1String("content.7z")).toUtf8();
            const QByteArray content = contents.value(package.name);
            component.archives.append({ name, content });
            component.archives.append({ name + ".sha1", sha1Hex(content) });
        }
        parts.components.append(component);
    }

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
    const QByteArray base = readFile(baseExecutable);
    if (out.write(base) != base.size())
        throw Error(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
    Vireo::writeBinaryContent(&out, parts);
    if (!out.commit())
        throw Error(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ExeUser
                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}
