// Extraction speed of the archive facade and of "keelson --runoperation
// Extract" (the whole process) next to bsdtar (the same libarchive
// underneath) and 7-Zip itself, on payload mixes made here and packed with
// 7zz (LZMA2): 200 large files with one link at the end, 12,000 small files
// in 300 folders, 200,000 empty files, and a copy of the system's C headers
// with their inner links. Each extractor runs as a process of its own, into
// a fresh folder, several times in alternating order; the medians are shown,
// with each process's own peak memory. The facade also runs on an archive a
// tenth the size of the first mix, to show that its memory does not grow
// with the archive. keelson's extraction must give the tree 7zz gives.
// Goals: keelson within 1.05x bsdtar for the small and the empty files, and
// under 40 MB peak memory for the 200,000 empty files.
//
//   bench_extract [work folder] [rounds]   (default: a temporary folder,
//                                           removed after; 5 rounds)

#include "lib7z_facade.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

struct Measured {
    double seconds = -1;
    long peakKiB = 0;
};

// One whole process, its output dropped: its wall time and its own peak
// resident memory. GNU time starts it: a process started from this one would
// count this one's memory as its own (the high-water mark survives exec).
Measured measured(const QString &program, const QStringList &arguments)
{
    run(QStringLiteral("sync"), {});
    QTemporaryFile peakFile;
    peakFile.open();
    QList<QByteArray> encoded { "/usr/bin/time", "-f", "%M", "-o", QFile::encodeName(peakFile.fileName()),
        QFile::encodeName(program) };
    for (const QString &argument : arguments)
        encoded << QFile::encodeName(argument);
    QVector<char *> argv;
    for (QByteArray &argument : encoded)
        argv << argument.data();
    argv << nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Measured result;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv.at(0), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            result.seconds = timer.nsecsElapsed() / 1e9;
            result.peakKiB = peakFile.readAll().trimmed().toLong();
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    if (result.seconds < 0)
        std::fprintf(stderr, "%s failed (GNU time is needed at /usr/bin/time)\n", qPrintable(program));
    return result;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

long largest(const QVector<long> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

void writeEmptyFiles(const QString &folder, int files)
{
    for (int f = 0; f < files; ++f) {
        if (f % 1000 == 0)
            QDir().mkpath(QStringLiteral("%1/d%2").arg(folder).arg(f / 1000));
        QFile(QStringLiteral("%1/d%2/e%3").arg(folder).arg(f / 1000).arg(f)).open(QIODevice::WriteOnly);
    }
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
    return run(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-snl"), QStringLiteral("-m0=LZMA2"),
        QStringLiteral("-mx=3"), QStringLiteral("-mmt=4"), archive, QStringLiteral(".") }, source);
}

// Small text files of 100 bytes to 4 kB, forty to a folder.
void writeSmallFiles(const QString &folder, int files)
{
    quint64 state = 0x2545F4914F6CDD1Dull;
    for (int f = 0; f < files; ++f) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const QString path = QStringLiteral("%1/d%2/s%3.txt").arg(folder).arg(f / 40).arg(f);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray text;
        const int size = 100 + int(state % 4000);
        while (text.size() < size)
            text += "line " + QByteArray::number(f) + " of a small file " + QByteArray::number(quint64(state % 977)) + '\n';
        file.write(text.left(size));
    }
}

QString linkText(const QString &path)
{
    QByteArray text(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return QFile::decodeName(text.left(int(qMax<ssize_t>(0, length))));
}

// The system's C headers with the links that stay among them; links that
// lead elsewhere, or hold absolute paths, are dropped (extraction refuses
// them, as it should), and so are links to links, which 7zz refuses.
bool copyHeaders(const QString &folder)
{
    if (!run(QStringLiteral("cp"), { QStringLiteral("-a"), QStringLiteral("/usr/include"), folder }))
        return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    QStringList outside;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            continue;
        const QString resolved = it.fileInfo().canonicalFilePath();
        const QString text = linkText(it.filePath());
        if (text.startsWith(QLatin1Char('/')) || !resolved.startsWith(root + QLatin1Char('/'))
            || QFileInfo(it.fileInfo().path() + QLatin1Char('/') + text).isSymLink())
            outside << it.filePath();
    }
    for (const QString &link : qAsConst(outside))
        QFile::remove(link);
    return true;
}

// Types, modes, sizes, link texts and modification times of a tree.
QMap<QString, QString> treeOf(const QString &root)
{
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        QString entry = QStringLiteral("%1 %2 %3.%4").arg(status.st_mode, 0, 8).arg(qint64(status.st_size))
            .arg(qint64(status.st_mtim.tv_sec)).arg(status.st_mtim.tv_nsec / 100);
        if (S_ISLNK(status.st_mode)) {
            entry += QStringLiteral(" -> ") + linkText(path);
        } else if (S_ISDIR(status.st_mode)) {
            entry = QStringLiteral("%1 dir").arg(status.st_mode, 0, 8); // a folder's size and time are the file system's
        }
        tree.insert(path.mid(root.size()), entry);
    }
    return tree;
}

bool sameTree(const QString &ours, const QString &theirs, const char *what)
{
    const QMap<QString, QString> a = treeOf(ours);
    const QMap<QString, QString> b = treeOf(theirs);
    if (a == b)
        return true;
    int shown = 0;
    for (auto it = b.cbegin(); it != b.cend() && shown < 5; ++it) {
        if (a.value(it.key()) != it.value()) {
            std::fprintf(stderr, "%s differs at %s: %s, 7zz: %s\n", what, qPrintable(it.key()), qPrintable(a.value(it.key())), qPrintable(it.value()));
            ++shown;
        }
    }
    if (a.size() != b.size())
        std::fprintf(stderr, "%s: %d entries, 7zz: %d\n", what, int(a.size()), int(b.size()));
    return false;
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

struct Mix {
    QString name;
    QString archive;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--facade"))
        return extractWithFacade(arguments.at(2), arguments.at(3));

    QTemporaryDir temporary;
    const QString work = arguments.size() > 1 ? arguments.at(1) : temporary.path();
    const int rounds = qMax(1, arguments.value(2, QStringLiteral("5")).toInt());
    QDir().mkpath(work);
    std::printf("Making the payloads and archives with 7zz (LZMA2) ...\n");
    std::fflush(stdout);
    const QString tenth = work + QStringLiteral("/tenth.7z");
    writePayload(work + QStringLiteral("/tenth"), FileCount / 10);
    writePayload(work + QStringLiteral("/large"), FileCount);
    QFile::link(QStringLiteral("d0/f0.txt"), work + QStringLiteral("/large/zz-link"));
    writeSmallFiles(work + QStringLiteral("/small"), 12000);
    writeEmptyFiles(work + QStringLiteral("/empty"), 200000);
    QDir().mkpath(work + QStringLiteral("/headers"));
    if (!copyHeaders(work + QStringLiteral("/headers")))
        return 1;
    const QVector<Mix> mixes = {
        { QStringLiteral("200 large files, one link last"), work + QStringLiteral("/large.7z") },
        { QStringLiteral("12,000 small files in 300 folders"), work + QStringLiteral("/small.7z") },
        { QStringLiteral("200,000 empty files"), work + QStringLiteral("/empty.7z") },
        { QStringLiteral("C headers with inner links"), work + QStringLiteral("/headers.7z") },
    };
    if (!makeArchive(tenth, work + QStringLiteral("/tenth")) || !makeArchive(mixes[0].archive, work + QStringLiteral("/large"))
        || !makeArchive(mixes[1].archive, work + QStringLiteral("/small")) || !makeArchive(mixes[2].archive, work + QStringLiteral("/empty"))
        || !makeArchive(mixes[3].archive, work + QStringLiteral("/headers"))) {
        return 1;
    }
    // The sources are not needed any more and take room.
    for (const char *source : { "tenth", "large", "small", "empty", "headers" })
        QDir(work + QLatin1Char('/') + QLatin1String(source)).removeRecursively();

    const QString self = QCoreApplication::applicationFilePath();
    QByteArray tenthPeak;
    run(self, { QStringLiteral("--facade"), tenth, work + QStringLiteral("/out-tenth") }, QString(), &tenthPeak);
    QDir(work + QStringLiteral("/out-tenth")).removeRecursively();
    long largestPeak = 0;
    bool allSame = true;
    int index = 0;
    for (const Mix &mix : mixes) {
        const QString out = work + QStringLiteral("/out%1").arg(++index);
        const QString sevenZipOut = out + QStringLiteral("-7zz");
        const double sevenZip = timed(QStringLiteral("7zz"), { QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-mmt=1"), QStringLiteral("-snld"),
            QStringLiteral("-o") + sevenZipOut, mix.archive });
        QVector<double> bsdtarTimes, keelsonTimes, facadeTimes, facadeProcessTimes;
        QVector<long> bsdtarPeaks, keelsonPeaks, facadePeaks;
        bool same = true;
        for (int round = 0; round < rounds; ++round) {
            // Alternating, so that neither always runs on a warmer machine.
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (turn + round) % 3;
                const QString target = out + QStringLiteral("-run");
                QDir(target).removeRecursively();
                if (which == 0) {
                    QDir().mkpath(target);
                    const Measured bsdtar = measured(QStringLiteral("bsdtar"), { QStringLiteral("-xf"), mix.archive, QStringLiteral("-C"), target });
                    if (bsdtar.seconds < 0)
                        return 1;
                    bsdtarTimes << bsdtar.seconds;
                    bsdtarPeaks << bsdtar.peakKiB;
                } else if (which == 1) {
#ifdef BENCH_KEELSON_PATH
                    const Measured keelson = measured(QStringLiteral(BENCH_KEELSON_PATH),
                        { QStringLiteral("--runoperation"), QStringLiteral("Extract"), mix.archive, target });
                    if (keelson.seconds < 0)
                        return 1;
                    keelsonTimes << keelson.seconds;
                    keelsonPeaks << keelson.peakKiB;
                    if (round == 0)
                        same = sameTree(target, sevenZipOut, "keelson --runoperation Extract");
#endif
                } else {
                    QByteArray facadeOutput;
                    const double facadeProcess = timed(self, { QStringLiteral("--facade"), mix.archive, target }, &facadeOutput);
                    if (facadeProcess < 0)
                        return 1;
                    facadeProcessTimes << facadeProcess;
                    facadeTimes << facadeOutput.split(' ').value(0).toDouble();
                    facadePeaks << facadeOutput.trimmed().split(' ').value(1).toLong();
                }
            }
        }
        QDir(out + QStringLiteral("-run")).removeRecursively();
        QDir(sevenZipOut).removeRecursively();
        if (sevenZip < 0)
            return 1;
        const double bsdtar = median(bsdtarTimes);
        const double facade = median(facadeTimes);
        largestPeak = qMax(largestPeak, largest(facadePeaks));
        std::printf("\n%s: %.1f MB packed, medians of %d alternating runs\n", qPrintable(mix.name),
            QFileInfo(mix.archive).size() / 1e6, rounds);
        std::printf("  bsdtar -xf      %7.3f s   peak memory %ld KiB\n", bsdtar, largest(bsdtarPeaks));
        std::printf("  facade          %7.3f s   facade/bsdtar = %.3f, whole process %.3f s, peak memory %ld KiB\n",
            facade, facade / bsdtar, median(facadeProcessTimes), largest(facadePeaks));
#ifdef BENCH_KEELSON_PATH
        const double keelson = median(keelsonTimes);
        std::printf("  keelson --runoperation Extract %7.3f s whole process, keelson/bsdtar = %.3f (goal <= 1.05), peak memory %ld KiB\n",
            keelson, keelson / bsdtar, largest(keelsonPeaks));
        std::printf("  keelson --runoperation Extract gives the tree of 7zz x: %s\n", same ? "yes" : "NO");
        allSame = allSame && same;
#endif
        std::printf("  7zz x -mmt=1    %7.3f s   facade/7zz    = %.3f\n", sevenZip, facade / sevenZip);
        std::fflush(stdout);
    }
    std::printf("\nfacade peak memory: %ld KiB on a %.0f MB archive, at most %ld KiB on the mixes\n",
        tenthPeak.trimmed().split(' ').value(1).toLong(), FileCount / 10 * FileSize / 1e6, largestPeak);
    return allSame ? 0 : 1;
}
