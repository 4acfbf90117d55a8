/*
 * Makes fixture payloads by writing input files into a scratch folder, running rcc, lrelease or
 * 7zz on them and returning the bytes of the result. An empty array reports a failure of these
 * steps. The raw archive is the exception: it is put together in memory with libarchive, because
 * packing a real folder could not give entries arbitrary paths. Scratch folders are not removed
 * here, so the caller's work folder should be a temporary one.
 */
#include "fixturetools.h"

#include "testfilecontent.h"
#include "toolprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

namespace FixtureTools {

namespace {

QString scratchFolder(const QString &workFolder)
{
    // The random name gives each call an empty folder, so files of an earlier call cannot end up
    // in a later archive.
    const QString folder = workFolder + QLatin1String("/scratch-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    return folder;
}

} // namespace

bool writeTree(const QString &folder, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        // A key ending in a slash asks for a folder, which is how an empty one gets into a tree;
        // its value is ignored.
        if (it.key().endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

QByteArray compileResourceBundle(const QString &workFolder, const QMap<QString, QByteArray> &files)
{
    const QString folder = scratchFolder(workFolder);
    // The inputs get a subfolder of their own, so that none of them can collide with bundle.qrc or
    // bundle.rcc.
    if (!writeTree(folder + QLatin1String("/files"), files))
        return QByteArray();

    QByteArray qrc = "<RCC><qresource prefix=\"/\">\n";
    // The alias is the path inside the bundle, the element text the path on disk.
    // "installer-config/config.xml" is read from "files/installer-config/config.xml" but keeps its
    // own name as a resource.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        qrc += "<file alias=\"" + it.key().toUtf8() + "\">files/" + it.key().toUtf8() + "</file>\n";
    qrc += "</qresource></RCC>\n";
    QFile qrcFile(folder + QLatin1String("/bundle.qrc"));
    if (!qrcFile.open(QIODevice::WriteOnly) || qrcFile.write(qrc) != qrc.size())
        return QByteArray();
    // rcc reads this file as a separate process, so the buffered text must be on disk first.
    qrcFile.close();

    if (!TestSupport::runTool(QStringLiteral("rcc"), { QStringLiteral("-binary"), QStringLiteral("-o"), QStringLiteral("bundle.rcc"),
                                      QStringLiteral("bundle.qrc") }, folder)) {
        return QByteArray();
    }
    return TestSupport::fileContent(folder + QLatin1String("/bundle.rcc"));
}

QByteArray compileTranslation(const QString &workFolder, const QString &language, const QString &context,
                              const QString &source, const QString &translation)
{
    const QString folder = scratchFolder(workFolder);
    // The texts go in unescaped and have to be valid XML text already. One arg() call with all
    // four replaces them in a single pass, so a "%1" inside a text stays as it is.
    const QString ts = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                      "<TS version=\"2.1\" language=\"%1\"><context><name>%2</name><message>"
                                      "<source>%3</source><translation>%4</translation></message></context></TS>\n")
                           .arg(language, context, source, translation);
    if (!writeTree(folder, { { QStringLiteral("text.ts"), ts.toUtf8() } }))
        return QByteArray();
    if (!TestSupport::runTool(QStringLiteral("lrelease"), { QStringLiteral("text.ts"), QStringLiteral("-qm"),
                                                           QStringLiteral("text.qm") }, folder)) {
        return QByteArray();
    }
    return TestSupport::fileContent(folder + QLatin1String("/text.qm"));
}

QByteArray make7zArchive(const QString &folder)
{
    // The archive lies beside the folder, not in it, and so does not pack itself: "x" gives
    // "x.7z".
    const QString archive = folder + QLatin1String(".7z");
    // The "a" command adds to an archive that exists, so entries of an earlier run would remain.
    QFile::remove(archive);
    // With -y 7zz answers its own questions, so a test does not hang at a prompt; -bd turns off
    // the progress display.
    if (!TestSupport::runTool(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"),
                                      QStringLiteral("-y"), archive, QStringLiteral(".") }, folder)) {
        return QByteArray();
    }
    return TestSupport::fileContent(archive);
}

QByteArray make7zArchive(const QString &workFolder, const QMap<QString, QByteArray> &files)
{
    const QString folder = scratchFolder(workFolder);
    if (!writeTree(folder, files))
        return QByteArray();
    return make7zArchive(folder);
}

QByteArray makeRaw7zArchive(const QList<RawEntry> &entries)
{
    QByteArray result;
    struct archive *writer = archive_write_new();
    archive_write_set_format_7zip(writer);
    // libarchive hands over its output in pieces, which the callback appends to result through the
    // client data pointer. Returning the full length tells it that the piece was taken completely.
    archive_write_open(writer, &result, nullptr,
        [](struct archive *, void *target, const void *buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray *>(target)->append(static_cast<const char *>(buffer), int(length));
            return la_ssize_t(length);
        },
        nullptr);
    for (const RawEntry &raw : entries) {
        struct archive_entry *entry = archive_entry_new();
        const QByteArray path = raw.path.toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        // A link target decides the kind of entry: with one set, the data is ignored and only the
        // link is written.
        if (!raw.linkTarget.isEmpty()) {
            const QByteArray target = raw.linkTarget.toUtf8();
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, target.constData());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size belongs to the header, so it has to be known before archive_write_header().
            archive_entry_set_size(entry, raw.data.size());
        }
        archive_write_header(writer, entry);
        if (raw.linkTarget.isEmpty() && !raw.data.isEmpty())
            archive_write_data(writer, raw.data.constData(), size_t(raw.data.size()));
        archive_entry_free(entry);
    }
    // The 7z writer finishes the archive on closing and still calls the callback then, so result
    // is complete only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return result;
}

bool extractWith7zz(const QString &archivePath, const QString &folder)
{
    // The folder is also passed to runTool() below, so it is created first.
    QDir().mkpath(folder);
    // 7zz wants the target folder directly after -o, without a space, hence one joined argument.
    return TestSupport::runTool(QStringLiteral("7zz"), { QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-y"),
                                        QStringLiteral("-o") + folder, archivePath }, folder);
}

} // namespace FixtureTools
