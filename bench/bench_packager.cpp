// The packager on a large payload: one product with a package of N MB,
// made into a repository and an offline installer by orlo-package, next to
// one "7zz a -mmt=1" of the same payload. Reports the time, the packager's
// peak memory and the archive sizes, and checks that the installer's archive
// is the repository's, byte for byte, with the payload's full size inside.
//   bench_packager [megabytes, default 2200] [random|zeros, default random] [folder]
// "random" makes an archive as large as the payload (over 2 GB by default;
// it needs about three times the payload in free disk space); "zeros" makes
// a sparse payload of that size that packs into a small archive.
#include "binarycomponent.h"
#include "binarycontent.h"
#include "componentindex.h"
#include "binaryarchive.h"
#include "lib7z_facade.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <iostream>

namespace {

// Makes the folders on the way first, because each text goes into a folder of the product that
// does not exist yet. The result of mkpath is not looked at: a folder that could not be made shows
// up as a failed open. A short or failed write also gives false.
bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Both kinds have exactly size bytes, which main later compares with the size listed in the
// installer's archive.
bool writePayload(const QString &path, qint64 size, bool random)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Growing an empty file writes no data: the system reads the gap as zeros, and a file system
    // with sparse files gives it hardly any disk space.
    if (!random)
        return file.resize(size);
    // Left uninitialized because the loop below fills the whole block before any of it is written.
    QByteArray block(1 << 20, Qt::Uninitialized);
    // The shifts below turn a state of zero into zero again, so the seed must not be zero. Being
    // fixed, it gives the same payload on every run, which keeps runs comparable. The state
    // carries on from block to block, so the blocks differ.
    quint64 state = 0x9e3779b97f4a7c15ULL;
    for (qint64 written = 0; written < size;) {
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (int i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        // The last piece may be shorter than the block: a size of 2.5 MiB is written as 1 MiB, 1
        // MiB and 0.5 MiB.
        const qint64 piece = qMin<qint64>(block.size(), size - written);
        if (file.write(block.constData(), piece) != piece)
            return false;
        written += piece;
    }
    return true;
}

// Runs the program to its end and returns the wall-clock seconds, process start included. A
// program that crashed gives an exit code of -1.
double runTimed(const QString &program, const QStringList &arguments, const QString &folder, int *exitCode)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // The program's error output goes straight to the console, while its standard output is held
    // back from the figures printed here.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // Without -1 the wait would end after Qt's default of 30 seconds, which a large payload can
    // exceed.
    process.waitForFinished(-1);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return timer.elapsed() / 1000.0;
}

// The system keeps one peak for the children already waited for: that of the largest one, not
// their sum. It never goes down, so the figure belongs to the packager only while no other program
// has been run. Linux counts it in kilobytes.
long peakChildMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The binary content's reader reports what it finds; the figures are what counts here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::cerr << qPrintable(message) << std::endl;
    });
    const QStringList args = app.arguments();
    // Text that is not a number becomes 0 and ends in the usage message below.
    const qint64 megabytes = args.size() > 1 ? args.at(1).toLongLong() : 2200;
    const bool random = args.size() <= 2 || args.at(2) != QLatin1String("zeros");
    // The folder and all in it are removed when main returns, on the failing paths too.
    QTemporaryDir work(args.size() > 3 ? args.at(3) + QLatin1String("/bench_packager-XXXXXX")
                                       : QDir::currentPath() + QLatin1String("/bench_packager-XXXXXX"));
    if (megabytes <= 0 || !work.isValid()) {
        std::cerr << "usage: bench_packager [megabytes] [random|zeros] [folder]" << std::endl;
        return 2;
    }
    // Needs 64 bits: the default of 2200 MB is 2,306,867,200 bytes, more than an int holds.
    const qint64 payloadSize = megabytes * 1024 * 1024;
    const QString product = work.filePath(QStringLiteral("product"));
    const QString payload = product + QLatin1String("/packages/big/data/payload.bin");
    if (!writeText(product + QLatin1String("/config/config.xml"),
                   "<Installer><Name>Big</Name><Version>1.0</Version></Installer>")
        || !writeText(product + QLatin1String("/packages/big/meta/package.xml"),
                      "<Package><DisplayName>Big</DisplayName><Version>1.0</Version>"
                      "<ReleaseDate>2026-12-27</ReleaseDate><Default>true</Default></Package>")
        || !writePayload(payload, payloadSize, random)) {
        std::cerr << "could not write the product below " << qPrintable(work.path()) << std::endl;
        return 1;
    }
    std::printf("payload: %lld MB %s\n", static_cast<long long>(megabytes), random ? "random" : "zeros (sparse)");

    int exitCode = 0;
    const double packagerSeconds = runTimed(
        QStringLiteral(BENCH_PACKAGER_PATH),
        { QStringLiteral("--config"), product + QLatin1String("/config"), QStringLiteral("--packages"),
          product + QLatin1String("/packages"), QStringLiteral("--base"), QStringLiteral(BENCH_KEELSON_PATH),
          QStringLiteral("--rcc"), QStringLiteral(BENCH_RCC_PATH), QStringLiteral("--repository"),
          work.filePath(QStringLiteral("repository")), QStringLiteral("--offline"), work.filePath(QStringLiteral("installer")) },
        work.path(), &exitCode);
    // Has to be read before 7zz runs, or its memory could be the peak reported.
    const long packagerPeak = peakChildMegabytes();
    if (exitCode != 0) {
        std::cerr << "orlo-package failed" << std::endl;
        return 1;
    }
    const QString content = work.filePath(QStringLiteral("repository/big/1.0content.7z"));
    // A missing archive gives 0 here and is caught below, when it cannot be opened.
    const qint64 archiveSize = QFileInfo(content).size();
    std::printf("orlo-package --repository --offline: %.1f s, peak memory %ld MB\n", packagerSeconds, packagerPeak);
    std::printf("content.7z: %lld bytes (%s 2 GiB), installer: %lld bytes\n", static_cast<long long>(archiveSize),
                archiveSize > (qint64(1) << 31) ? "over" : "under",
                static_cast<long long>(QFileInfo(work.filePath(QStringLiteral("installer"))).size()));

    // The installer's copy is the repository's archive, and it lists the payload whole.
    {
        // The block ends the life of the reader and its archive before the installer is removed
        // further down.
        Vireo::BinaryContent installer = Vireo::BinaryContent::readAndRegister(work.filePath(QStringLiteral("installer")));
        const QSharedPointer<VireoCreator::Archive> inside =
            installer.componentIndex().componentByName("big").archiveByName("1.0content.7z");
        QFile repositoryCopy(content);
        if (!inside || !inside->open(QIODevice::ReadOnly) || !repositoryCopy.open(QIODevice::ReadOnly)) {
            std::cerr << "the installer does not carry the archive" << std::endl;
            return 1;
        }
        QCryptographicHash insideHash(QCryptographicHash::Sha1);
        QCryptographicHash repositoryHash(QCryptographicHash::Sha1);
        // Reads the device to its end in pieces, so an archive of several gigabytes is never held
        // in memory whole.
        insideHash.addData(inside.data());
        repositoryHash.addData(&repositoryCopy);
        const bool same = inside->size() == archiveSize && insideHash.result() == repositoryHash.result();
        // Hashing left the position at the end, and the listing has to start from the front.
        inside->seek(0);
        // Stays -1 when the payload is not listed, which can never equal the payload's size.
        qint64 listed = -1;
        for (const Lib7z::ArchiveItem &item : Lib7z::listArchive(inside.data())) {
            if (item.path == QLatin1String("payload.bin"))
                listed = qint64(item.size);
        }
        std::printf("installer's archive is the repository's: %s; payload listed with %lld bytes (%s)\n",
                    same ? "yes" : "NO", static_cast<long long>(listed), listed == payloadSize ? "whole" : "WRONG");
        if (!same || listed != payloadSize)
            return 1;
    }
    // Makes room for the yardstick: with random data the payload, the repository's archive and one
    // more archive are on disk at a time, not four such files.
    QFile::remove(work.filePath(QStringLiteral("installer")));

    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    // The checks have passed by now, so a missing yardstick still counts as success.
    if (sevenZip.isEmpty()) {
        std::printf("7zz not found: no yardstick\n");
        return 0;
    }
    // The two -bs switches silence 7zz's messages and progress.
    const double sevenZipSeconds =
        runTimed(sevenZip, { QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-bsp0"), QStringLiteral("-mmt=1"), QStringLiteral("-m0=lzma2"),
                             work.filePath(QStringLiteral("yardstick.7z")), payload },
                 work.path(), &exitCode);
    // A packager run of 90 s against 60 s for 7zz prints 1.50x.
    std::printf("7zz a -mmt=1 -m0=lzma2: %.1f s; orlo-package takes %.2fx (it compresses once and copies once)\n",
                sevenZipSeconds, packagerSeconds / sevenZipSeconds);
    return 0;
}
