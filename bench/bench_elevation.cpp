// The elevated road next to the local one, in one run: a real elevated server
// (launcher "none", the same user) serves the same file calls that run
// locally first.
//
//   bench_elevation [work folder]   (default: a temporary folder, removed after)
//
// Goals: 300 small files under 0.5 s, the 200 MB and 1 GB copies within 3x
// of local, 10,000 look-ups under 2 s. Each row is run three times in each
// mode and its best time shown: the machine's other work only ever slows a
// run down.

#include "fsengineclienthandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr int SmallFiles = 300;
constexpr int SmallFileSize = 2000;
// Decimal megabytes, so the 64 KiB chunks do not divide it evenly: 200,000,000 bytes are 3051
// chunks and a rest of 49,664 bytes.
constexpr qint64 CopySize = 200ll * 1000 * 1000;
constexpr qint64 LargeCopySize = 1000ll * 1000 * 1000;
constexpr int Repeats = 3;
constexpr qint64 CopyChunk = 64 * 1024;
constexpr int LookUps = 10000;
constexpr int ListedEntries = 10000;

// Writes 0.txt to 299.txt, the names lookUp asks for later. Opening truncates, so a repeated run
// rewrites the same files.
bool writeSmallFiles(const QString &folder)
{
    QDir().mkpath(folder);
    const QByteArray content(SmallFileSize, 's');
    for (int i = 0; i < SmallFiles; ++i) {
        QFile file(folder + QStringLiteral("/%1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

// Ends well only on a read of 0 bytes; a negative count is a read error, and a short write fails
// too.
bool copyInChunks(const QString &source, const QString &target)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(int(CopyChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), CopyChunk);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
}

// A read error ends the loop just as the end of the file does, but the total then falls short of
// CopySize. The source must have exactly that size.
bool readInChunks(const QString &source)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer(int(CopyChunk), Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 n; (n = in.read(buffer.data(), CopyChunk)) > 0;)
        total += n;
    return total == CopySize;
}

bool writeInChunks(const QString &target)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray buffer(int(CopyChunk), 'w');
    for (qint64 done = 0; done < CopySize; done += CopyChunk) {
        if (out.write(buffer.constData(), qMin(CopyChunk, CopySize - done)) < 0)
            return false;
    }
    // Closing flushes what is still buffered, so a failure of that last write shows in error()
    // only afterwards.
    out.close();
    return out.error() == QFileDevice::NoError;
}

// Goes round the 300 files, 33 or 34 times each, with a new QFileInfo every time, so that no
// object answers from what it cached before. The sizes must add up to 20,000,000 bytes. The folder
// must already hold the files of writeSmallFiles.
bool lookUp(const QString &folder)
{
    qint64 total = 0;
    for (int i = 0; i < LookUps; ++i) {
        const QFileInfo info(folder + QStringLiteral("/%1.txt").arg(i % SmallFiles));
        if (!info.exists())
            return false;
        total += info.size();
    }
    return total == qint64(LookUps) * SmallFileSize;
}

// The count must match exactly, so files left in a reused work folder by a larger ListedEntries
// make it fail.
bool list(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files).size() == ListedEntries;
}

// Returns the shortest time in seconds. The flag can go from true to false but not back, and
// work() stands first in the condition, so that it still runs and is timed after an earlier
// failure.
double timed(const std::function<bool()> &work, bool *ok)
{
    double best = 0;
    for (int run = 0; run < Repeats; ++run) {
        QElapsedTimer timer;
        timer.start();
        *ok = work() && *ok;
        const double seconds = timer.nsecsElapsed() / 1e9;
        // The first run sets the value; a minimum that started from 0 would stay 0.
        best = run == 0 ? seconds : qMin(best, seconds);
    }
    return best;
}

bool writeSource(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1024 * 1024, 'c');
    // The last block is cut to size: 1,000,000,000 bytes take 953 whole blocks and 707,072 bytes.
    for (qint64 done = 0; done < size; done += block.size()) {
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - done)) < 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Replaces any value the environment brought along.
    qputenv("ORLO_ELEVATION_LAUNCHER", "none");
    // Made even when a folder is named on the command line, and removed when main returns; a named
    // folder keeps its files.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/orlo-bench-elevation-XXXXXX"));
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    if (!QDir().mkpath(work)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(work));
        return 1;
    }

    // Fixtures made locally, outside the timings.
    const QString source = work + QStringLiteral("/source.bin");
    const QString largeSource = work + QStringLiteral("/large-source.bin");
    // The two sources take 1.2 GB and each mode adds 1.4 GB of copies, so the work folder needs
    // about 4 GB.
    if (!writeSource(source, CopySize) || !writeSource(largeSource, LargeCopySize))
        return 1;
    const QString listed = work + QStringLiteral("/listed");
    QDir().mkpath(listed);
    for (int i = 0; i < ListedEntries; ++i)
        QFile(listed + QStringLiteral("/%1").arg(i)).open(QIODevice::WriteOnly);

    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.init();
    handler.setStartServerCommand(QStringLiteral(BENCH_KEELSON_PATH), { QStringLiteral("--startserver"), QStringLiteral("0") },
        true);

    // One line of the table. The mode goes into the target names, so that the modes do not
    // overwrite each other's files; seconds is indexed by the loop variable elevated, 0 for local
    // and 1 for elevated.
    struct Row
    {
        const char *name;
        std::function<bool(const QString &mode)> work;
        double seconds[2];
    };
    // The order matters: the look-ups read the folder that the first row wrote in the same mode.
    // The amounts in the names are plain text and do not follow the constants.
    Row rows[] = {
        { "300 files of 2,000 bytes written", [&](const QString &mode) { return writeSmallFiles(work + QLatin1Char('/') + mode); }, {} },
        { "200 MB copied in 64 KiB writes", [&](const QString &mode) { return copyInChunks(source, work + QStringLiteral("/copy-") + mode); }, {} },
        { "1 GB copied in 64 KiB writes", [&](const QString &mode) { return copyInChunks(largeSource, work + QStringLiteral("/large-copy-") + mode); }, {} },
        { "  of which 200 MB read alone", [&](const QString &) { return readInChunks(source); }, {} },
        { "  of which 200 MB written alone", [&](const QString &mode) { return writeInChunks(work + QStringLiteral("/written-") + mode); }, {} },
        { "10,000 QFileInfo look-ups", [&](const QString &mode) { return lookUp(work + QLatin1Char('/') + mode); }, {} },
        { "10,000-entry listing", [&](const QString &) { return list(listed); }, {} },
    };
    bool ok = true;
    for (int elevated = 0; elevated < 2; ++elevated) {
        handler.setActive(elevated == 1);
        // Stops the run rather than filling a column with times from the wrong mode.
        if (handler.isActive() != (elevated == 1)) {
            std::fprintf(stderr, "the elevated server did not start\n");
            return 1;
        }
        const QString mode = elevated ? QStringLiteral("elevated") : QStringLiteral("local");
        for (Row &row : rows)
            row.seconds[elevated] = timed([&] { return row.work(mode); }, &ok);
    }
    handler.setActive(false);
    handler.maybeStopServer();

    std::printf("%-36s %10s %10s %8s\n", "", "local s", "elevated s", "ratio");
    // The ratio is elevated over local: 0.2 s and 0.5 s print 2.5. A local time of 0 prints 0.0
    // instead of dividing by it.
    for (const Row &row : rows) {
        std::printf("%-36s %10.3f %10.3f %8.1f\n", row.name, row.seconds[0], row.seconds[1],
            row.seconds[0] > 0 ? row.seconds[1] / row.seconds[0] : 0.0);
    }
    // The table comes first even after a failed step; the exit code then tells scripts about the
    // failure.
    if (!ok) {
        std::fprintf(stderr, "a step failed\n");
        return 1;
    }
    return 0;
}
