// Extraction speed of the archive facade next to bsdtar (the same libarchive
// underneath) and 7-Zip itself, on one LZMA2 archive of about 100 MB made
// here with 7zz. Each extractor runs once, as a process of its own, so that
// it reports its own peak memory; the facade also runs on an archive a tenth
// the size first, to show that its memory does not grow with the archive.
//
//   bench_extract [work folder]   (default: a temporary folder, removed after)

#include "lib7z_facade.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int FileCount = 200;
constexpr qint64 FileSize = 500 * 1000; // 200 files: 100 MB unpacked

// Text-like data that LZMA2 packs to about a third, made fast and the same
// every run.
void writePayload(const QString &folder, int files)
{
    quint64 state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    QVector<QByteArray> words;
    for (int i = 0; i < 4096; ++i) {
        QByteArray word;
        const int length = 2 + int(next() % 8);
        for (int c = 0; c < length; ++c)
            word += char('a' + next() % 16);
        words << word;
    }
    for (int f = 0; f < files; ++f) {
        const QString path = QStringLiteral("%1/d%2/f%3.txt").arg(folder).arg(f % 10).arg(f);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block;
        qint64 written = 0;
        while (written < FileSize) {
            block.clear();
            while (block.size() < 65536)
                block += words.at(int(next() % 4096)) + ' ';
            block.truncate(int(qMin<qint64>(block.size(), FileSize - written)));
            file.write(block);
            written += block.size();
        }
    }
}

bool run(const QString &program, const QStringList &arguments, const QString &folder = QString(),
    QByteArray *output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Each run starts with the archive in the page cache and no dirty pages left
// from the run before.
double timed(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    run(QStringLiteral("sync"), {});
    QElapsedTimer timer;
    timer.start();
    if (!run(program, arguments, QString(), output))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The high-water mark of this process's resident memory.
long peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool makeArchive(const QString &archive, const QString &source)
{
    return run(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-m0=LZMA2"),
        QStringLiteral("-mx=3"), QStringLiteral("-mmt=4"), archive, QStringLiteral(".") }, source);
}

int extractWithFacade(const QString &archive, const QString &target)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QElapsedTimer timer;
    timer.start();
    try {
        Lib7z::extractArchive(&file, target);
    } catch (const Lib7z::SevenZipException &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    // The time of the extraction alone: the process start loads all of Qt,
    // which is no part of the facade's speed.
    std::printf("%.6f %ld\n", timer.nsecsElapsed() / 1e9, peakMemoryKiB());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--facade"))
        return extractWithFacade(arguments.at(2), arguments.at(3));

    QTemporaryDir temporary;
    const QString work = arguments.size() > 1 ? arguments.at(1) : temporary.path();
    QDir().mkpath(work);
    const QString small = work + QStringLiteral("/small.7z");
    const QString large = work + QStringLiteral("/large.7z");
    std::printf("Making the archives with 7zz (LZMA2) ...\n");
    std::fflush(stdout);
    writePayload(work + QStringLiteral("/small"), FileCount / 10);
    writePayload(work + QStringLiteral("/large"), FileCount);
    if (!makeArchive(small, work + QStringLiteral("/small")) || !makeArchive(large, work + QStringLiteral("/large")))
        return 1;
    std::printf("archive: %.1f MB packed, %.1f MB unpacked\n", QFileInfo(large).size() / 1e6, FileCount * FileSize / 1e6);

    const QString self = QCoreApplication::applicationFilePath();
    QByteArray smallPeak;
    QByteArray largePeak;
    run(self, { QStringLiteral("--facade"), small, work + QStringLiteral("/out-small") }, QString(), &smallPeak);
    QDir().mkpath(work + QStringLiteral("/out-bsdtar"));
    const double bsdtar = timed(QStringLiteral("bsdtar"), { QStringLiteral("-xf"), large, QStringLiteral("-C"), work + QStringLiteral("/out-bsdtar") });
    const double facadeProcess = timed(self, { QStringLiteral("--facade"), large, work + QStringLiteral("/out-facade") }, &largePeak);
    const double facade = facadeProcess < 0 ? -1 : largePeak.split(' ').value(0).toDouble();
    const double sevenZip = timed(QStringLiteral("7zz"), { QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-mmt=1"),
        QStringLiteral("-o") + work + QStringLiteral("/out-7zz"), large });
    if (facade < 0 || bsdtar < 0 || sevenZip < 0)
        return 1;

    std::printf("facade          %7.3f s   (%.3f s with its process start)\n", facade, facadeProcess);
    std::printf("bsdtar -xf      %7.3f s   facade/bsdtar = %.3f (goal <= 1.05)\n", bsdtar, facade / bsdtar);
    std::printf("7zz x -mmt=1    %7.3f s   facade/7zz    = %.3f\n", sevenZip, facade / sevenZip);
    std::printf("facade peak memory: %ld KiB on a %.0f MB archive, %ld KiB on a %.0f MB one\n",
        smallPeak.trimmed().split(' ').value(1).toLong(), FileCount / 10 * FileSize / 1e6, largePeak.trimmed().split(' ').value(1).toLong(), FileCount * FileSize / 1e6);
    return 0;
}
