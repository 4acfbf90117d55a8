// Execute with a program that prints a lot: time and peak memory of
// "keelson --runoperation Execute" next to the bare pipe, the same producer
// read by cat. Each run is a process of its own, so that it reports its own
// peak memory. The goal: under 64 MB resident and within twice the pipe.
//
//   bench_execute [megabytes]   (default 400)

#include "elevatedexecuteoperation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <vector>

extern char **environ;

namespace {

struct Run
{
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs the program with its output thrown away and its own resource usage.
Run measure(const QStringList &arguments)
{
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return run;
    rusage usage {};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    run.seconds = timer.elapsed() / 1000.0;
    run.peakKilobytes = usage.ru_maxrss;
    run.status = status;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void report(const char *name, const Run &run)
{
    std::printf("%-34s %7.2f s  %8.1f MB peak  (status %d)\n", name, run.seconds, run.peakKilobytes / 1024.0,
        run.status);
}

} // namespace

// As the engine runs it: on a worker thread, with a receiver of the output.
int runOnWorker(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Vireo::ElevatedExecuteOperation operation;
    operation.setArguments({ QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLocal8Bit(argv[2]) });
    qint64 received = 0;
    QObject::connect(&operation, &Vireo::ElevatedExecuteOperation::outputTextChanged, &application,
        [&received](const QString &text) { received += text.size(); });
    bool result = false;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = operation.performOperation(); }));
    QObject::connect(thread.get(), &QThread::finished, &application, &QCoreApplication::quit);
    thread->start();
    application.exec();
    thread->wait();
    return result ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--worker")
        return runOnWorker(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 400;
    const QString bytes = QString::number(qint64(megabytes) * 1024 * 1024);
    const QString text = QStringLiteral("head -c %1 /dev/zero | tr '\\000' x").arg(bytes);
    const QString zeros = QStringLiteral("head -c %1 /dev/zero").arg(bytes);
    const QString keelson = QStringLiteral(BENCH_KEELSON_PATH);

    std::printf("%d MB of output\n", megabytes);
    const Run pipe = measure({ QStringLiteral("/bin/sh"), QStringLiteral("-c"), text + QLatin1String(" | cat") });
    report("bare pipe (producer | cat)", pipe);
    const Run execute = measure({ keelson, QStringLiteral("--runoperation"), QStringLiteral("Execute"),
        QStringLiteral("/bin/sh"), QStringLiteral("-c"), text });
    report("Execute, text", execute);
    const Run nul = measure({ keelson, QStringLiteral("--runoperation"), QStringLiteral("Execute"),
        QStringLiteral("/bin/sh"), QStringLiteral("-c"), zeros });
    report("Execute, NUL bytes", nul);
    const Run worker = measure({ QString::fromLocal8Bit(realpath(argv[0], nullptr)), QStringLiteral("--worker"), text });
    report("Execute on a worker thread, text", worker);
    const Run merged = measure({ keelson, QStringLiteral("--runoperation"), QStringLiteral("Execute"),
        QStringLiteral("/bin/sh"), QStringLiteral("-c"), text + QLatin1String(" >&2") });
    report("Execute, all on standard error", merged);
    std::printf("Execute / pipe: %.2f (goal at most 2), peak %.1f MB (goal under 64)\n",
        pipe.seconds > 0 ? execute.seconds / pipe.seconds : 0.0, execute.peakKilobytes / 1024.0);
    return 0;
}
