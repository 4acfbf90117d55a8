/*
 * Builds a new maintenance tool from a downloaded or local base and arranges for it to replace the
 * running program. replaceMaintenanceTool() drives it all: it fetches the base into a private
 * folder, unpacks an archive, checks the result, writes it with a trailer beside the running
 * program and starts the renaming script. The download reports through signals; the slots set a
 * flag and emit finished(), which ends the local event loop waiting for them.
 */
#include "keelson.h"

#include "afterexitscript.h"
#include "binaryformat.h"
#include "consoleoutput.h"
#include "error.h"
#include "executablecheck.h"
#include "versionbanner.h"
#include "executablesuffix.h"
#include "filedownloader.h"
#include "filedownloaderfactory.h"
#include "fileutils.h"
#include "lib7z_facade.h"
#include "loggableurl.h"
#include "qprocesswrapper.h"
#include "tempdirdeleter.h"
#include "verbose.h"
#include "wrensavefile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>
#include <QtEndian>

#include <iostream>

namespace {

// Made private: nobody else may put files where the new tool is checked.
QString privateTemporaryDirectory(const QString &templ)
{
    const QString path = Vireo::createTemporaryDirectory(templ);
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Vireo::Error(QStringLiteral("Could not make the folder %1 private.").arg(path));
    return path;
}

// A base that still carries binary content would give the tool two.
bool endsWithBinaryContent(QFile *file)
{
    // The cookie is a tool's last eight bytes, as writeMaintenanceToolBinary() appends it; in a
    // file of 100 bytes it starts at 92. A file shorter than eight bytes has no room for one.
    const qint64 size = file->size();
    if (size < qint64(sizeof(qint64)) || !file->seek(size - qint64(sizeof(qint64))))
        return false;
    const QByteArray last = file->read(sizeof(qint64));
    if (last.size() != qint64(sizeof(qint64)))
        return false;
    const qint64 cookie = qFromLittleEndian<qint64>(last.constData());
    return cookie == Vireo::MagicCookie || cookie == Vireo::MagicCookieDataFile;
}

// Failures go to the log and, as in every mode, to standard error.
void reportFailure(const QString &text)
{
    qDebug().noquote() << text;
    std::cerr << "keelson: " << text << std::endl;
}

// The name the download gets in the private folder; never a path.
QString downloadFileName(const QString &source)
{
    // The URL's path leaves out a query: "dir/base.7z?x=1" gives "base.7z". A source ending in a
    // slash has no last part and gets the fixed name.
    const QString name = QFileInfo(QUrl(source).path()).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("keelson-base");
    return name;
}

} // namespace

Keelson::Keelson(QObject *parent)
    : QObject(parent)
{
}

// Defined here, where the downloader's type is complete: the header only declares it, and the
// unique_ptr must be able to delete it.
Keelson::~Keelson() = default;

bool Keelson::isSupportedScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("ftp") || scheme == QLatin1String("file");
}

void Keelson::downloadStarted()
{
    m_downloadFinished = false;
    qDebug().noquote() << QStringLiteral("Download started! Source: %1, Target: %2")
        .arg(Vireo::loggableUrl(m_downloader->url()), m_downloader->downloadedFileName());
}

void Keelson::downloadFinished()
{
    // Also set for a canceled download: the flag says that the wait is over, not that the file
    // arrived.
    m_downloadFinished = true;
    qDebug().noquote() << QStringLiteral("Download finished! Source: %1, Target: %2")
        .arg(Vireo::loggableUrl(m_downloader->url()), m_downloader->downloadedFileName());
    emit finished();
}

void Keelson::downloadProgress(double progress)
{
    qDebug() << "Progress: " << progress;
}

void Keelson::downloadAborted(const QString &error)
{
    // Counts as finished too, or replaceMaintenanceTool() would wait in its event loop for good.
    m_downloadFinished = true;
    qDebug().noquote() << QStringLiteral("Download aborted! Source: %1, Target: %2, Error: %3")
        .arg(Vireo::loggableUrl(m_downloader->url()), m_downloader->downloadedFileName(), error);
    emit finished();
}

int Keelson::replaceMaintenanceTool(QStringList arguments)
{
    Vireo::setVerbose(arguments.contains(QLatin1String("--verbose")) || arguments.contains(QLatin1String("-v")));
    // With the options gone the source stands at index 1, wherever they stood: "keelson
    // --update-keelson -v base.7z" becomes "keelson base.7z". value() gives an empty string when
    // there is no source.
    arguments.removeAll(QStringLiteral("--verbose"));
    arguments.removeAll(QStringLiteral("-v"));
    arguments.removeAll(QStringLiteral("--update-keelson"));

    const QString sourceText = arguments.value(1);
    QUrl source(sourceText);
    // A bare path such as "base.7z" has no scheme, and "C:/base.7z" parses as scheme "c"; both
    // become file URLs if the file exists.
    if (!isSupportedScheme(source.scheme()) && !sourceText.isEmpty() && QFileInfo::exists(sourceText))
        source = QUrl::fromLocalFile(QFileInfo(sourceText).absoluteFilePath());

    m_downloader.reset(WrenUpdater::FileDownloaderFactory::instance().create(source.scheme()));
    if (!m_downloader) {
        reportFailure(QStringLiteral("Scheme not supported: %1 (%2)")
            .arg(source.scheme(), Vireo::loggableUrl(source)));
        return 1;
    }

    try {
        // Everything downloaded or unpacked stays in a folder of our own
        // until it has been checked, and goes with it.
        Vireo::TempDirDeleter workFolder;
        const QString folder = privateTemporaryDirectory(QStringLiteral("keelson-update-"));
        workFolder.add(folder);

        m_downloader->setUrl(source);
        m_downloader->setAutoRemoveDownloadedFile(true);
        m_downloader->setDownloadedFileName(folder + QLatin1Char('/') + downloadFileName(sourceText));
        connect(m_downloader.get(), &WrenUpdater::FileDownloader::downloadStarted, this, &Keelson::downloadStarted);
        connect(m_downloader.get(), &WrenUpdater::FileDownloader::downloadCanceled, this, &Keelson::downloadFinished);
        connect(m_downloader.get(), &WrenUpdater::FileDownloader::downloadCompleted, this, &Keelson::downloadFinished);
        connect(m_downloader.get(), &WrenUpdater::FileDownloader::downloadAborted, this, &Keelson::downloadAborted);

        // Every download ends with one of the three signals above.
        QEventLoop loop;
        connect(this, &Keelson::finished, &loop, &QEventLoop::quit);
        // The download may end within the call itself. Its quit() would then reach a loop that is
        // not running and be lost, and exec() would never return; hence the flag, cleared before
        // the call and tested after it.
        m_downloadFinished = false;
        m_downloader->download();
        if (!m_downloadFinished)
            loop.exec();

        // The finished() signal comes for success, cancel and abort alike, so the result is asked
        // for here.
        if (!m_downloader->isDownloaded()) {
            reportFailure(QStringLiteral("Could not download file %1: . Error: %2.")
                .arg(Vireo::loggableUrl(m_downloader->url()), m_downloader->errorString()));
            return 1;
        }

        QString newBase = m_downloader->downloadedFileName();
        if (Lib7z::isSupportedArchive(newBase)) {
            QFile archive(newBase);
            if (!archive.open(QIODevice::ReadOnly)) {
                reportFailure(QStringLiteral("Could not open %1 for reading: %2.")
                    .arg(newBase, archive.errorString()));
                return 1;
            }
            const QString extracted = folder + QLatin1String("/extracted");
            // A failed mkdir() throws the extractor's exception to share its report. The catch-all
            // also takes a Vireo::Error thrown while extracting, so the outer handler does not see
            // it.
            try {
                if (!QDir().mkdir(extracted))
                    throw Lib7z::SevenZipException(QStringLiteral("Could not create %1.").arg(extracted));
                Lib7z::extractArchive(&archive, extracted);
            } catch (const Lib7z::SevenZipException &error) {
                reportFailure(QStringLiteral("Error while extracting '%1': %2").arg(newBase, error.message()));
                return 1;
            } catch (...) {
                reportFailure(QStringLiteral("Unknown exception caught while extracting %1.").arg(newBase));
                return 1;
            }
            archive.close();
            // A failure is only logged: the archive lies in the work folder, which is removed in
            // the end.
            if (!archive.remove()) {
                qDebug().noquote() << QStringLiteral("Could not delete file %1: %2").arg(newBase,
                    archive.errorString());
            }
            // An archive has to hold the base at exactly this path; nothing else in it is used.
            newBase = extracted + QLatin1String("/temp/KitwardenBase") + Platform::executableSuffix();
        }

        // The file stays open from the first check to the copying, so it is not looked up by name
        // again in between.
        QFile input(newBase);
        Vireo::openForRead(&input, newBase);
        QString reason;
        if (!Platform::isCompleteExecutable(&input, &reason)) {
            reportFailure(QStringLiteral("The new base %1 is refused: %2.").arg(newBase, reason));
            return 1;
        }
        if (!carriesVersionBanner(&input)) {
            reportFailure(QStringLiteral("The new base %1 is refused: it carries no keelson version banner.")
                .arg(newBase));
            return 1;
        }
        if (endsWithBinaryContent(&input)) {
            reportFailure(QStringLiteral("The new base %1 is refused: it carries binary content.")
                .arg(newBase));
            return 1;
        }

        // The running program, wherever it was started from: its first
        // argument may be a bare name found on the search path.
        const QString tool = QCoreApplication::applicationFilePath();
        writeMaintenanceToolBinary(tool, &input, input.size());
        deferredRename(tool + QLatin1String(".new"), tool);
    } catch (const Vireo::Error &error) {
        reportFailure(error.message());
        return 1;
    }
    return 0;
}

void Keelson::writeMaintenanceToolBinary(const QString &target, QFile *input, qint64 size)
{
    WrenSaveFile out(target + QLatin1String(".new"));
    Vireo::openForWrite(&out, out.fileName());
    // The caller's checks leave the read position somewhere in the file; without the seek the copy
    // could lack its start.
    if (!input->seek(0)) {
        throw Vireo::Error(tr("Failed to seek in file %1. Reason: %2.").arg(input->fileName(),
            input->errorString()));
    }
    Vireo::appendData(&out, input, size);
    // The trailer describes a tool without operations or resources: six values of eight bytes, so
    // a base of 1000 bytes gives a file of 1048. The block size written is 4 * 8 = 32. The cookie
    // has to stay last, since endsWithBinaryContent() looks for it there.
    Vireo::appendInt64(&out, 0); // operations start
    Vireo::appendInt64(&out, 0); // operations end
    Vireo::appendInt64(&out, 0); // resource count
    Vireo::appendInt64(&out, 4 * qint64(sizeof(qint64))); // data block size
    Vireo::appendInt64(&out, Vireo::MagicUninstallerMarker);
    Vireo::appendInt64(&out, Vireo::MagicCookie);
    out.setPermissions(out.permissions() | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther);
    if (!out.commit(WrenSaveFile::ReplaceTarget)) {
        throw Vireo::Error(QStringLiteral("Could not write new maintenance-tool to %1. Reason: %2.")
            .arg(out.fileName(), out.errorString()));
    }
}

// In the script $2 is the source and $3 the target, in the order of the list given to start(). The
// quotes keep paths with spaces whole, "--" keeps a path from being read as an option and -f stops
// mv from asking.
void Keelson::deferredRename(const QString &source, const QString &target)
{
    // Renaming works on a running file too: a minute is waited at most.
    Vireo::AfterExitScript script("mv -f -- \"$2\" \"$3\"\n", 60);
    if (!script.create(QStringLiteral("keelson-rename-")))
        throw Vireo::Error(script.errorString());
    // Without the script the new tool would never take the old one's place.
    if (!script.start({ QDir::toNativeSeparators(source), QDir::toNativeSeparators(target) }))
        throw Vireo::Error(tr("Could not start the script that puts %1 in place.").arg(source));
}
