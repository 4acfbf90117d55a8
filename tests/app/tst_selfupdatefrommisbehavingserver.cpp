// "--update-keelson" from a server that stalls: the run ends within its
// bound, exits 1 and names the address, without the login in it.
#include "isolatedhome.h"
#include "misbehavingserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_SelfUpdateFromMisbehavingServer : public QObject
{
    Q_OBJECT

private slots:
    void stalledDownloadEndsTheRun_data();
    void stalledDownloadEndsTheRun();
};

void tst_SelfUpdateFromMisbehavingServer::stalledDownloadEndsTheRun_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("silent") << int(MisbehavingServer::Silent) << QByteArray("No data arrived for 0.3 seconds.");
    QTest::newRow("drip") << int(MisbehavingServer::Drip) << QByteArray("bytes arrived in 0.3 seconds.");
}

void tst_SelfUpdateFromMisbehavingServer::stalledDownloadEndsTheRun()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, message);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(IsolatedHome::create(home.path()));
    const QString tool = IsolatedHome::privateCopy(QStringLiteral(KEELSON_PATH), home.filePath(QStringLiteral("Tool")));
    QVERIFY(!tool.isEmpty());
    MisbehavingServer server;
    QVERIFY(server.start());
    server.addBehaviour(QStringLiteral("/newbase"), MisbehavingServer::Behaviour(behaviour));
    QUrl source = server.url(QStringLiteral("/newbase"));
    source.setUserInfo(QStringLiteral("anna:s3cret"));

    QProcess process;
    IsolatedHome::apply(process, home.path());
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(QStringLiteral("ORLO_DOWNLOAD_STALL_TIMEOUT_MS"), QStringLiteral("300"));
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(tool, { QStringLiteral("--update-keelson"), source.toString() });
    const bool ended = process.waitForFinished(30000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    QVERIFY2(ended, "the run waited for the server for ever");
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(errors.contains(message), errors.constData());
    QVERIFY2(errors.contains(server.url(QStringLiteral("/newbase")).toEncoded()), errors.constData());
    QVERIFY2(!errors.contains("s3cret"), errors.constData());
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(tst_SelfUpdateFromMisbehavingServer)
#include "tst_selfupdatefrommisbehavingserver.moc"
