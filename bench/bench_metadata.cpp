// Three measures of the metadata road:
// - fetching the metadata of repositories of 200 and 2,000 packages from an
//   HTTP server on 127.0.0.1 through the metadata job (update list, meta
//   archives checked against their SHA-1 and unpacked), next to curl fetching
//   the same files in one run; the server runs on a thread of its own;
// - loading file:// repositories of 2,500, 5,000 and 10,000 packages up to
//   the data of the component page (metadata, update finder, components);
// - the resident size of this process while a downloader takes 1 GiB, and
//   while it takes an endless body until its size limit: it must not grow
//   with the download (exit code 2 when it does).
//
//   bench_metadata [runs] [memory|http|files]
//   (runs: default 5, the median is reported; without a part, all three)

#include "corefixture.h"
#include "fixturerepository.h"
#include "downloadwaiter.h"
#include "getrepositorymetainfojob.h"
#include "httpdownloader.h"
#include "misbehavingserver.h"
#include "packagemanagercore.h"
#include "testhttpserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/resource.h>

namespace {

const int HttpPackageCounts[] = { 200, 2000 };
const int FilePackageCounts[] = { 2500, 5000, 10000 };
// Growth of the resident size a download may cause, whatever its length.
constexpr qint64 ResidentGrowthLimit = 64 * 1024 * 1024;

qint64 median(QVector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Processor time of this process, all its threads, in milliseconds.
qint64 processorTime()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

qint64 runJob(Vireo::PackageManagerCore *core, const QUrl &url, bool *ok)
{
    Vireo::Repository repository(url, true);
    repository.setEnabled(true);
    QElapsedTimer timer;
    timer.start();
    Vireo::GetRepositoryMetaInfoJob job(core);
    job.setAutoDelete(false);
    job.setRepository(repository);
    job.setTimeout(120000);
    job.start();
    job.waitForFinished();
    const qint64 elapsed = timer.elapsed();
    *ok = job.error() == 0;
    if (!*ok)
        std::fprintf(stderr, "job failed: %s\n", qPrintable(job.errorString()));
    else
        QDir(job.releaseTemporaryDirectory()).removeRecursively();
    return elapsed;
}

qint64 runCurl(const QString &configFile, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), { QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-K"), configFile });
    // The server lives on its own thread, so blocking here is fine.
    *ok = curl.waitForFinished(120000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    if (!*ok)
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return timer.elapsed();
}


QList<FixtureRepository::Package> packagesOf(int count)
{
    QList<FixtureRepository::Package> packages;
    for (int i = 0; i < count; ++i)
        packages << FixtureRepository::package(QStringLiteral("package%1").arg(i, 5, 10, QLatin1Char('0')));
    return packages;
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

bool httpMetadata(Vireo::PackageManagerCore *core, const QString &work, int count, int runs)
{
    std::printf("Making a repository of %d packages...\n", count);
    const QList<FixtureRepository::Package> packages = packagesOf(count);
    FixtureRepository repository;
    if (!repository.build(work + QStringLiteral("/repo%1").arg(count), packages))
        return false;
    // The localised list is the one asked for first; offering it spares a retry.
    repository.writeUpdatesXml(repository.updatesXml(), QStringLiteral("Updates_c.xml"));

    QThread serverThread;
    serverThread.start();
    auto server = new TestHttpServer;
    server->moveToThread(&serverThread);
    bool listening = false;
    QMetaObject::invokeMethod(server, [server, &repository, &listening] {
        server->setDocumentRoot(repository.folder());
        listening = server->start();
    }, Qt::BlockingQueuedConnection);
    if (!listening)
        return false;
    const QUrl base = server->url(QString()).adjusted(QUrl::StripTrailingSlash);

    QFile config(work + QStringLiteral("/curl%1.config").arg(count));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    auto addUrl = [&config, &base](const QString &path) {
        config.write("url = \"" + base.toString().toUtf8() + path.toUtf8() + "\"\noutput = \"/dev/null\"\n");
    };
    addUrl(QStringLiteral("/Updates_c.xml?1"));
    for (const FixtureRepository::Package &package : packages)
        addUrl(QStringLiteral("/%1/%2meta.7z").arg(package.name, package.version));
    config.close();

    QVector<qint64> ours;
    QVector<qint64> ourProcessorTimes;
    QVector<qint64> theirs;
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        const qint64 processorBefore = processorTime();
        ours << runJob(core, base, &ok);
        ourProcessorTimes << processorTime() - processorBefore;
        if (ok)
            theirs << runCurl(config.fileName(), &ok);
    }
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    if (!ok)
        return false;

    const qint64 job = median(ours);
    const qint64 curl = median(theirs);
    std::printf("metadata of %d packages over HTTP on 127.0.0.1, median of %d runs:\n", count, runs);
    std::printf("  metadata job (download, SHA-1, unpack): %lld ms (processor time %lld ms, server thread included)\n",
                static_cast<long long>(job), static_cast<long long>(median(ourProcessorTimes)));
    std::printf("  curl, the same %d files in one run:    %lld ms\n", count + 1, static_cast<long long>(curl));
    std::printf("  ratio: %.2f (goal at 2,000 packages: 1.50 or less)\n", curl > 0 ? double(job) / double(curl) : 0.0);
    return true;
}

bool fileRepositoryLoad(const CoreFixture &fixture, const QString &work, int runs)
{
    double firstPerUnit = 0;
    for (const int count : FilePackageCounts) {
        std::printf("Making a file:// repository of %d packages...\n", count);
        FixtureRepository repository;
        if (!repository.build(work + QStringLiteral("/files%1").arg(count), packagesOf(count)))
            return false;
        QVector<qint64> times;
        for (int run = 0; run < runs; ++run) {
            std::unique_ptr<Vireo::PackageManagerCore> core(fixture.newCore());
            core->setValue(QStringLiteral("TargetDir"), work + QStringLiteral("/target"));
            core->setTemporaryRepositories({ QUrl::fromLocalFile(repository.folder()).toString() }, true);
            QElapsedTimer timer;
            timer.start();
            if (!core->fetchRemotePackagesTree()) {
                std::fprintf(stderr, "fetch failed: %s\n", qPrintable(core->error()));
                return false;
            }
            times << timer.elapsed();
        }
        const qint64 elapsed = median(times);
        const double perUnit = double(elapsed) / (count * std::log2(double(count)));
        if (firstPerUnit == 0)
            firstPerUnit = perUnit;
        std::printf("  %5d packages loaded up to the component page's data: %lld ms (goal at 10,000: under 3000 ms);"
                    " time / (n log n) relative to %d packages: %.2f\n", count, static_cast<long long>(elapsed),
                    FilePackageCounts[0], perUnit / firstPerUnit);
    }
    return true;
}

// Returns false when the resident size grew beyond the limit.
bool downloadResidentSize(MisbehavingServer::Behaviour behaviour, const char *what)
{
    constexpr qint64 Size = qint64(1024) * 1024 * 1024;
    MisbehavingServer server;
    if (!server.start())
        return false;
    server.addBehaviour(QStringLiteral("/body"), behaviour, Size);
    WrenUpdater::HttpDownloader downloader;
    downloader.setUrl(server.url(QStringLiteral("/body")));
    // The bytes themselves go nowhere: the machine's disk is not the question.
    downloader.setDownloadedFileName(QStringLiteral("/dev/null"));
    downloader.setAutoRemoveDownloadedFile(false);
    if (behaviour == MisbehavingServer::Endless)
        downloader.setMaximumSize(Size);
    const qint64 before = residentBytes();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = qMax(peak, residentBytes()); });
    sampler.start(20);
    QElapsedTimer timer;
    timer.start();
    DownloadWaiter waiter(&downloader);
    downloader.download();
    const DownloadWaiter::End outcome = waiter.wait(600000);
    peak = qMax(peak, residentBytes());
    const qint64 growth = peak - before;
    std::printf("  %s: %s in %lld ms; resident size before %lld MiB, peak %lld MiB, growth %lld MiB (limit %lld MiB)\n",
                what, outcome == DownloadWaiter::Completed ? "completed" : qPrintable(downloader.errorString()),
                static_cast<long long>(timer.elapsed()), static_cast<long long>(before >> 20),
                static_cast<long long>(peak >> 20), static_cast<long long>(growth >> 20),
                static_cast<long long>(ResidentGrowthLimit >> 20));
    return growth <= ResidentGrowthLimit;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = qMax(1, argc > 1 ? QByteArray(argv[1]).toInt() : 5);
    const QByteArray part = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    auto wanted = [&part](const char *name) { return part.isEmpty() || part == name; };
    QLocale::setDefault(QLocale::c());

    QTemporaryDir work;
    CoreFixture fixture;
    if (!work.isValid() || !fixture.isValid())
        return 1;
    std::unique_ptr<Vireo::PackageManagerCore> core(fixture.newCore());
    // The log written at exit goes to the target folder: keep it in the work folder.
    core->setValue(QStringLiteral("TargetDir"), work.filePath(QStringLiteral("target")));

    bool bounded = true;
    if (wanted("memory")) {
        std::printf("Memory while downloading (server on a thread of this process):\n");
        bounded = downloadResidentSize(MisbehavingServer::Huge, "1 GiB body");
        bounded = downloadResidentSize(MisbehavingServer::Endless, "endless body, 1 GiB limit") && bounded;
    }
    if (wanted("http")) {
        for (const int count : HttpPackageCounts) {
            if (!httpMetadata(core.get(), work.path(), count, runs))
                return 1;
        }
    }
    if (wanted("files") && !fileRepositoryLoad(fixture, work.path(), qMin(runs, 3)))
        return 1;
    if (!bounded) {
        std::printf("FAILED: the resident size grew with the download.\n");
        return 2;
    }
    return 0;
}
