#include "selfrestarter.h"

#include <QtTest>

class tst_SelfRestarter : public QObject
{
    Q_OBJECT

private slots:
    void withoutRestarterNothingHappens();
    void requestCanBeTakenBack();
    void restartsWithSameArgumentsAndFolder();

private:
    static QStringList markerLines(const QString &path);
};

QStringList tst_SelfRestarter::markerLines(const QString &path)
{
    QFile marker(path);
    if (!marker.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(marker.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_SelfRestarter::withoutRestarterNothingHappens()
{
    QVERIFY(!SelfRestarter::restartOnQuit());
    SelfRestarter::setRestartOnQuit(true);
    QVERIFY(!SelfRestarter::restartOnQuit());
}

void tst_SelfRestarter::requestCanBeTakenBack()
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("marker"));
    QByteArray program = QByteArray(ORLO_PROCESS_HELPER_PATH);
    QByteArray mode("restart");
    QByteArray markerArgument = QFile::encodeName(marker);
    char *argv[] = { program.data(), mode.data(), markerArgument.data(), nullptr };
    {
        SelfRestarter restarter(3, argv);
        QVERIFY(!SelfRestarter::restartOnQuit());
        SelfRestarter::setRestartOnQuit(true);
        QVERIFY(SelfRestarter::restartOnQuit());
        SelfRestarter::setRestartOnQuit(false);
    }
    QVERIFY(!SelfRestarter::restartOnQuit());
    // A started helper would write the marker at once; give it the time it would need.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(marker));
}

void tst_SelfRestarter::restartsWithSameArgumentsAndFolder()
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("marker"));
    const QStringList arguments = { QStringLiteral("restart"), marker, QStringLiteral("--updater"),
        QStringLiteral("two words"), QString() };

    QProcess helper;
    helper.setWorkingDirectory(folder.path());
    helper.start(QString::fromLocal8Bit(ORLO_PROCESS_HELPER_PATH), arguments);
    QVERIFY(helper.waitForFinished());
    QCOMPARE(helper.exitCode(), 0);

    QTRY_COMPARE(markerLines(marker).size(), 2);
    const QString expected = QFileInfo(folder.path()).canonicalFilePath() + QLatin1Char('|') + arguments.join(QLatin1Char('|'));
    QCOMPARE(markerLines(marker), QStringList({ expected, expected }));
}

QTEST_GUILESS_MAIN(tst_SelfRestarter)
#include "tst_selfrestarter.moc"
