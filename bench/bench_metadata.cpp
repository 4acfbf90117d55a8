// Fetching the metadata of a repository of 200 packages from an HTTP server on
// 127.0.0.1, through the metadata job (update list, 200 meta archives checked
// against their SHA-1 and unpacked), next to curl fetching the same 201 files
// in one run. The server runs on a thread of its own and serves both alike.
//
//   bench_metadata [runs]   (default 5; the median of the runs is reported)

#include "corefixture.h"
#include "fixturerepository.h"
#include "getrepositorymetainfojob.h"
#include "packagemanagercore.h"
#include "testhttpserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr int PackageCount = 200;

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

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = qMax(1, argc > 1 ? QByteArray(argv[1]).toInt() : 5);
    QLocale::setDefault(QLocale::c());

    QTemporaryDir work;
    CoreFixture fixture;
    if (!work.isValid() || !fixture.isValid())
        return 1;
    std::unique_ptr<Vireo::PackageManagerCore> core(fixture.newCore());
    // The log written at exit goes to the target folder: keep it in the work folder.
    core->setValue(QStringLiteral("TargetDir"), work.filePath(QStringLiteral("target")));

    std::printf("Making a repository of %d packages...\n", PackageCount);
    QList<FixtureRepository::Package> packages;
    for (int i = 0; i < PackageCount; ++i)
        packages << FixtureRepository::package(QStringLiteral("package%1").arg(i, 3, 10, QLatin1Char('0')));
    FixtureRepository repository;
    if (!repository.build(work.filePath(QStringLiteral("repo")), packages))
        return 1;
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
        return 1;
    const QUrl base = server->url(QString()).adjusted(QUrl::StripTrailingSlash);

    QFile config(work.filePath(QStringLiteral("curl.config")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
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
    for (int run = 0; run < runs; ++run) {
        bool ok = false;
        const qint64 processorBefore = processorTime();
        ours << runJob(core.get(), base, &ok);
        ourProcessorTimes << processorTime() - processorBefore;
        if (!ok)
            return 1;
        theirs << runCurl(config.fileName(), &ok);
        if (!ok)
            return 1;
    }

    const qint64 job = median(ours);
    const qint64 curl = median(theirs);
    std::printf("metadata of %d packages over HTTP on 127.0.0.1, median of %d runs:\n", PackageCount, runs);
    std::printf("  metadata job (download, SHA-1, unpack): %lld ms (processor time %lld ms, server thread included)\n",
                static_cast<long long>(job), static_cast<long long>(median(ourProcessorTimes)));
    std::printf("  curl, the same 201 files in one run:    %lld ms\n", static_cast<long long>(curl));
    std::printf("  ratio: %.2f (goal: 1.30 or less)\n", curl > 0 ? double(job) / double(curl) : 0.0);

    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
