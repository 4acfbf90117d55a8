#include "messagehandler.h"
#include "verbose.h"
#include "verbosewriter.h"

#include <QtTest>

#include <iostream>
#include <sstream>
#include <thread>

// Runs the handler in this process: the log is the process-wide writer's
// buffer, standard output is captured by swapping std::cout's buffer.
class tst_MessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void cleansAndPrefixes_data();
    void cleansAndPrefixes();
    void verboseShowsEveryMessageAsOneLine_data();
    void verboseShowsEveryMessageAsOneLine();
    void quotesBackslashesAndLineFeedsInValuesStay();
    void messagesFromThreadsStayWhole();

private:
    QByteArray logSinceStart() const;
    qsizetype m_logStart = 0;
    QtMessageHandler m_previous = nullptr;
};

namespace {

struct CapturedOutput
{
    CapturedOutput() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(previous); }
    QByteArray text() const { return QByteArray::fromStdString(captured.str()); }

    std::ostringstream captured;
    std::streambuf *previous;
};

// Straight into the handler: qDebug() itself trims a trailing blank.
void emitMessage(QtMsgType type, const QString &text)
{
    Vireo::messageHandler(type, QMessageLogContext(), text);
}

} // namespace

void tst_MessageHandler::initTestCase()
{
    m_previous = qInstallMessageHandler(Vireo::messageHandler);
}

void tst_MessageHandler::cleanup()
{
    Vireo::setVerbose(false);
}

QByteArray tst_MessageHandler::logSinceStart() const
{
    return Vireo::VerboseWriter::instance()->contents().mid(m_logStart);
}

void tst_MessageHandler::cleansAndPrefixes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("logLine");
    QTest::addColumn<QByteArray>("standardOutput");

    QTest::newRow("debug stays in the log") << int(QtDebugMsg) << "plain" << QByteArray("plain") << QByteArray();
    QTest::newRow("info is a debug message") << int(QtInfoMsg) << "info" << QByteArray("info") << QByteArray();
    QTest::newRow("warning shown with empty line")
        << int(QtWarningMsg) << "disk full" << QByteArray("Warning: disk full")
        << QByteArray("Warning: disk full\n\n");
    QTest::newRow("critical") << int(QtCriticalMsg) << "broken" << QByteArray("Critical: broken")
                              << QByteArray("Critical: broken\n\n");
    QTest::newRow("one trailing blank removed") << int(QtDebugMsg) << "two  " << QByteArray("two ") << QByteArray();
    QTest::newRow("enclosing quotes removed") << int(QtDebugMsg) << "\"quoted\"" << QByteArray("quoted")
                                              << QByteArray();
    QTest::newRow("blank then quotes") << int(QtWarningMsg) << "\"quoted\" " << QByteArray("Warning: quoted")
                                       << QByteArray("Warning: quoted\n\n");
    QTest::newRow("quote at one end stays") << int(QtDebugMsg) << "\"open" << QByteArray("\"open") << QByteArray();
    QTest::newRow("quote at the other end stays") << int(QtDebugMsg) << "close\"" << QByteArray("close\"")
                                                  << QByteArray();
    QTest::newRow("a lone quote becomes empty") << int(QtDebugMsg) << "\"" << QByteArray() << QByteArray();
    QTest::newRow("empty") << int(QtCriticalMsg) << "" << QByteArray("Critical: ") << QByteArray("Critical: \n\n");
    QTest::newRow("outside Latin-1 kept") << int(QtDebugMsg) << QString::fromUtf8("Gr\u00fc\u00dfe \u4e2d")
                                          << QByteArray("Gr\xc3\xbc\xc3\x9f" "e \xe4\xb8\xad") << QByteArray();
}

void tst_MessageHandler::cleansAndPrefixes()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QByteArray, logLine);
    QFETCH(QByteArray, standardOutput);

    m_logStart = Vireo::VerboseWriter::instance()->contents().size();
    CapturedOutput output;
    emitMessage(QtMsgType(type), message);

    QCOMPARE(output.text(), standardOutput);
    QCOMPARE(logSinceStart(), logLine + '\n');
}

void tst_MessageHandler::verboseShowsEveryMessageAsOneLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("standardOutput");

    QTest::newRow("debug") << int(QtDebugMsg) << "step" << QByteArray("step\n");
    QTest::newRow("warning once, no empty line") << int(QtWarningMsg) << "odd" << QByteArray("Warning: odd\n");
    QTest::newRow("own line feed gives no empty line") << int(QtDebugMsg) << "ends\n" << QByteArray("ends\n");
}

void tst_MessageHandler::verboseShowsEveryMessageAsOneLine()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QByteArray, standardOutput);

    Vireo::setVerbose(true);
    CapturedOutput output;
    emitMessage(QtMsgType(type), message);
    QCOMPARE(output.text(), standardOutput);
}

void tst_MessageHandler::quotesBackslashesAndLineFeedsInValuesStay()
{
    m_logStart = Vireo::VerboseWriter::instance()->contents().size();
    const QString value = QStringLiteral("C:\\dir \"x\"\nnext");
    qDebug().noquote() << "Value:" << QLatin1Char('"') + value + QLatin1Char('"');
    QCOMPARE(logSinceStart(), QByteArray("Value: \"C:\\dir \"x\"\nnext\"\n"));
}

void tst_MessageHandler::messagesFromThreadsStayWhole()
{
    m_logStart = Vireo::VerboseWriter::instance()->contents().size();
    const QString line = QStringLiteral("a line long enough to be torn apart if writes interleaved");
    auto emitMany = [&line] {
        for (int i = 0; i < 200; ++i)
            qDebug().noquote() << line;
    };
    std::thread first(emitMany);
    std::thread second(emitMany);
    first.join();
    second.join();

    const QList<QByteArray> lines = logSinceStart().split('\n');
    QCOMPARE(lines.size(), 401); // the last split piece is empty
    for (int i = 0; i < 400; ++i)
        QCOMPARE(lines.at(i), line.toUtf8());
}

QTEST_GUILESS_MAIN(tst_MessageHandler)
#include "tst_messagehandler.moc"
