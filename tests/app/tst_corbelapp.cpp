/*
 * Checks that an exception leaving an event handler and a qFatal() both end the process with
 * SIGABRT and leave their text in the output. runInChild() forks, runs the given body with both
 * outputs sent to pipes, and returns the collected text with the ending signal for the test to
 * compare.
 */
#include "corbelapp.h"
#include "messagehandler.h"

#include <QtTest>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Both cases end the process, so each runs in a forked child whose standard
// output and error are read back through pipes.
class tst_CorbelApp : public QObject
{
    Q_OBJECT

private slots:
    void exceptionInEventHandlerIsFatal();
    void fatalMessageIsLoggedThenEndsTheProcess();
};

namespace {

class ThrowingObject : public QObject
{
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("boom in handler");
        return QObject::event(event);
    }
};

struct ChildResult
{
    // Stays 0 when the child exits normally or could not be set up, so a comparison with SIGABRT
    // fails then.
    int signal = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

QByteArray drain(int fd)
{
    QByteArray data;
    char buffer[4096];
    ssize_t count;
    // Ends only when no write end is open any more, which is why runInChild() closes the parent's
    // copies before it drains.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, int(count));
    ::close(fd);
    return data;
}

ChildResult runInChild(const std::function<void()> &body)
{
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return ChildResult();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child is meant to abort; the limit keeps it from leaving a core file.
        const rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        // If the body returns, _exit ends the child at once, so it neither goes on with the
        // parent's tests nor runs its exit handlers.
        body();
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildResult result;
    result.standardOutput = drain(out[0]);
    result.standardError = drain(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace

void tst_CorbelApp::exceptionInEventHandlerIsFatal()
{
    // SIGABRT gets its default action back, since a handler inherited through fork would otherwise
    // run first.
    const ChildResult result = runInChild([] {
        ::signal(SIGABRT, SIG_DFL);
        qInstallMessageHandler(nullptr); // the framework's output, not the test logger's
        int argc = 1;
        char name[] = "child";
        char *argv[] = {name, nullptr};
        CorbelApp<QCoreApplication> app(argc, argv);
        ThrowingObject object;
        // The queue owns the posted event and deletes it, so it must come from new;
        // processEvents() then delivers it to the throwing handler.
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
    });
    QCOMPARE(result.signal, SIGABRT);
    QVERIFY2(result.standardError.contains("Exception thrown: boom in handler"), result.standardError.constData());
}

void tst_CorbelApp::fatalMessageIsLoggedThenEndsTheProcess()
{
    const ChildResult result = runInChild([] {
        ::signal(SIGABRT, SIG_DFL);
        qInstallMessageHandler(Vireo::messageHandler);
        qFatal("cannot go on");
    });
    QCOMPARE(result.signal, SIGABRT);
    // An exact match: anything else on standard output, or a second copy of the message, fails the
    // test.
    QCOMPARE(result.standardOutput, QByteArray("Fatal: cannot go on\n\n"));
    // Then the framework's own output, which ends the process.
    QVERIFY2(result.standardError.contains("cannot go on"), result.standardError.constData());
}

QTEST_GUILESS_MAIN(tst_CorbelApp)
#include "tst_corbelapp.moc"
