// A full offline installation of 50 components (the installer's content
// read, the tree built, every archive extracted from the binary content,
// components.xml and the maintenance tool written) next to one "7zz x" of
// the same 50 archives. Both run several times, in turns, into fresh
// folders; the medians and their ratio are printed. The goal is an install
// within 1.2 times 7zz.
//
//   bench_offlineinstall [runs] [work folder]   (default: 5 runs, a temporary folder;
//   a work folder that holds the installer of an earlier run is used as it is)

#include "init.h"
#include "installrun.h"
#include "lib7z_facade.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "productfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The three constants fix the workload and the printed unpacked size: 50 x 40 x 16384 is
// 32,768,000 bytes, shown as 32 MB by integer division. An installer reused from an earlier run
// keeps the contents it was made with, so after changing a constant start with a fresh work
// folder.
constexpr int ComponentCount = 50;
constexpr int FilesPerComponent = 40;
constexpr int FileSize = 16 * 1024; // 50 x 40 x 16 KiB: about 32 MB unpacked

// Half text-like (packs well), half noise (does not), the same every run.
QMap<QString, QByteArray> payload(int component)
{
    // A xorshift generator stays at zero forever once its state is zero; this constant plus a
    // small component number is never zero. Each component starts from a different state, so the
    // archives differ from one another.
    quint64 state = 0x9E3779B97F4A7C15ull + quint64(component);
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    QMap<QString, QByteArray> files;
    for (int f = 0; f < FilesPerComponent; ++f) {
        QByteArray data;
        data.reserve(FileSize);
        if (f % 2 == 0) {
            while (data.size() < FileSize) {
                // A word has 2 to 9 letters drawn from only 16, a to p, followed by a space; this
                // small alphabet is what makes the data compressible.
                const int length = 2 + int(next() % 8);
                for (int c = 0; c < length; ++c)
                    data += char('a' + next() % 16);
                data += ' ';
            }
        } else {
            while (data.size() < FileSize) {
                const quint64 value = next();
                // Eight bytes a round reach 16384 after exactly 2048 rounds, so only the text
                // branch can overshoot.
                data.append(reinterpret_cast<const char *>(&value), sizeof value);
            }
        }
        // The last word of a text file may run past the size; cutting it keeps every file equally
        // long.
        data.truncate(FileSize);
        // Component 3 with f = 6 gives c3/sub2/file6.dat. The leading component number keeps the
        // paths apart, since all components are unpacked into one target folder.
        files.insert(QStringLiteral("c%1/sub%2/file%3.dat").arg(component).arg(f % 4).arg(f), data);
    }
    return files;
}

// CPU time of this process so far, all threads, in milliseconds.
double cpuMilliseconds()
{
    rusage usage {};
    // RUSAGE_SELF leaves out child processes, and the value is a running total: callers subtract
    // two readings.
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Needs at least one value. It sorts its own copy, so the caller keeps the run order; with an even
// count it takes the upper middle value, index 2 of 4.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The extraction alone, archive by archive through the facade the install uses.
bool extractWithFacade(const QString &archives, const QString &target)
{
    // Sorting by name gives the same archive order in every run.
    const QFileInfoList files = QDir(archives).entryInfoList({ QStringLiteral("*.7z") }, QDir::Files, QDir::Name);
    try {
        for (const QFileInfo &info : files) {
            QFile archive(info.filePath());
            if (!archive.open(QIODevice::ReadOnly))
                return false;
            Lib7z::extractArchive(&archive, target);
        }
    } catch (const Lib7z::SevenZipException &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return false;
    }
    return true;
}

bool run7zz(const QString &archives, const QString &target)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // No shell is involved, so 7zz itself expands the wildcard given with -ai!; -an tells it not
    // to expect an archive name as well. With -y it never stops to ask a question nobody could
    // answer.
    process.start(QStringLiteral("7zz"), { QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bd"),
                                           QStringLiteral("-an"), QStringLiteral("-ai!") + archives + QLatin1String("/*.7z"),
                                           QStringLiteral("-o") + target });
    // A program that cannot be started, one still running after ten minutes, a crash and a
    // non-zero exit code all count as failure.
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so the medians always have a
    // value to work on.
    const int runs = qMax(1, app.arguments().value(1, QStringLiteral("5")).toInt());
    QTemporaryDir temporary;
    const QString work = app.arguments().size() > 2 ? app.arguments().at(2) : temporary.path();
    QDir().mkpath(work);

    // What a user's run would leave in the home folder stays in the work folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QLatin1String("/config")));
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(work + QLatin1String("/registry")));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    Vireo::init();

    // Built even when the installer is reused, because the names and versions are needed below to
    // find the archives in the repository.
    QList<ProductFixture::Component> components;
    for (int i = 0; i < ComponentCount; ++i) {
        ProductFixture::Component component;
        // Two digits with a leading zero, as in org.bench.c03, make the order by name equal to the
        // order by number.
        component.name = QStringLiteral("org.bench.c%1").arg(i, 2, 10, QLatin1Char('0'));
        component.data = payload(i);
        components.append(component);
    }
    ProductFixture product;
    const QString installer = work + QLatin1String("/BenchInstaller");
    const QString repository = work + QLatin1String("/repository");
    // A work folder of an earlier run keeps its installer: profiles then see the runs alone.
    const bool reuse = QFileInfo::exists(installer) && QFileInfo::exists(repository + QLatin1String("/Updates.xml"));
    // The steps run in order and stop at the first failure. The repository comes last, and reuse
    // asks for both its Updates.xml and the installer.
    if (!reuse && (!product.write(work + QLatin1String("/product"), components)
        || !product.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), installer)
        || !product.writeRepository(repository))) {
        std::fprintf(stderr, "could not make the installer: %s\n", qPrintable(product.errorString()));
        return 1;
    }
    // The very archives the installer carries, side by side for 7zz.
    const QString archives = work + QLatin1String("/archives");
    QDir().mkpath(archives);
    qint64 packed = 0;
    for (const ProductFixture::Component &component : qAsConst(components)) {
        const QString source = QStringLiteral("%1/%2/%3content.7z").arg(repository, component.name, component.version);
        packed += QFileInfo(source).size();
        // In the repository the file name holds only the version, so components of equal version
        // would collide in a single folder; the copy is named after the component.
        const QString copy = QStringLiteral("%1/%2.7z").arg(archives, component.name);
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(copy);
        QFile::copy(source, copy);
    }
    std::printf("%d components, %d MB unpacked, %.1f MB packed, installer %.1f MB\n", ComponentCount,
                ComponentCount * FilesPerComponent * FileSize / 1000000, packed / 1e6,
                QFileInfo(installer).size() / 1e6);

    QVector<double> installs;
    QVector<double> extractions;
    QVector<double> tools;
    QVector<double> preparations;
    QVector<double> facade;
    QVector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const QString target = QStringLiteral("%1/install%2").arg(work).arg(i);
        const QString sevenZipTarget = QStringLiteral("%1/sevenzip%2").arg(work).arg(i);
        // A kept work folder still holds the targets of earlier runs. They are cleared before the
        // timer starts, so deleting them is not measured.
        QDir(target).removeRecursively();
        QDir(sevenZipTarget).removeRecursively();
        const QString facadeTarget = QStringLiteral("%1/facade%2").arg(work).arg(i);
        QDir(facadeTarget).removeRecursively();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = cpuMilliseconds();
        // Stays at -1 when the title is never seen; the tool time is then reported as 0.
        qint64 toolStarted = -1;
        qint64 prepared = 0;
        {
            // The inner block destroys the install before the total is read, so its teardown
            // counts as part of the installation.
            InstallRun install(installer);
            if (!install.isValid() || !install.prepare(target)) {
                std::fprintf(stderr, "install failed: %s\n", qPrintable(install.errorString()));
                return 1;
            }
            prepared = timer.elapsed();
            QObject::connect(install.core(), &Vireo::PackageManagerCore::titleMessageChanged,
                             [&](const QString &title) {
                                 // The title is compared literally, so rewording or translating it
                                 // would turn the maintenance tool time into 0. The lambda writes
                                 // to variables declared outside the block, which outlive the core
                                 // that emits the signal.
                                 if (title == QLatin1String("Creating Uninstaller"))
                                     toolStarted = timer.elapsed();
                             });
            if (!install.run()) {
                std::fprintf(stderr, "install failed: %s\n", qPrintable(install.errorString()));
                return 1;
            }
        }
        const double installMs = timer.elapsed();
        cpu << cpuMilliseconds() - cpuBefore;
        installs << installMs;
        // Everything from the title to the end, teardown included: a title at 900 ms in an install
        // of 1000 ms gives 100 ms.
        tools << (toolStarted < 0 ? 0.0 : installMs - toolStarted);
        preparations << double(prepared);

        timer.restart();
        if (!run7zz(archives, sevenZipTarget)) {
            std::fprintf(stderr, "7zz failed\n");
            return 1;
        }
        extractions << double(timer.elapsed());
        timer.restart();
        if (!extractWithFacade(archives, facadeTarget))
            return 1;
        facade << double(timer.elapsed());
        std::printf("run %d: install %.0f ms (CPU %.0f ms; reading and tree %.0f ms, maintenance tool %.0f ms), "
                    "7zz x %.0f ms, facade alone %.0f ms\n", i + 1, installMs, cpu.last(), preparations.last(),
                    tools.last(), extractions.last(), facade.last());
        // Output to a pipe or file is buffered; flushing shows each run as soon as it is done.
        std::fflush(stdout);
    }
    // Each column gets its own median, so the figures of the last line may come from different
    // runs; the ratio divides two medians, as 1200 ms by 1000 ms gives 1.20.
    const double install = median(installs);
    const double extraction = median(extractions);
    std::printf("median: install %.0f ms (CPU %.0f ms; reading and tree %.0f ms, maintenance tool %.0f ms), "
                "7zz x %.0f ms, facade alone %.0f ms, ratio %.2f (goal 1.20)\n", install, median(cpu),
                median(preparations), median(tools), extraction, median(facade), install / extraction);
    return 0;
}
