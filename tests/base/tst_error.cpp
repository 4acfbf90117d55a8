#include "error.h"

#include <QtTest>

class tst_Error : public QObject
{
    Q_OBJECT

private slots:
    void whatIsLatin1WhileMessageKeepsText();
    void copyingLeavesNoSecondTrace();

private:
    static QStringList s_messages;
    static void collect(QtMsgType, const QMessageLogContext &, const QString &text) { s_messages << text; }
};

QStringList tst_Error::s_messages;

void tst_Error::whatIsLatin1WhileMessageKeepsText()
{
    const QString text = QStringLiteral("Fehler: \u00e4 \u4e2d");
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const Vireo::Error error(text);
    qInstallMessageHandler(previous);
    QCOMPARE(error.message(), text);
    QCOMPARE(QByteArray(error.what()), QByteArray("Fehler: \xe4 ?"));
    // The log keeps the whole text, as the message does.
    QCOMPARE(s_messages, QStringList() << QLatin1String("create Error-Exception: \"") + text + QLatin1Char('"'));
}

void tst_Error::copyingLeavesNoSecondTrace()
{
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    try {
        const Vireo::Error stored{QString()};
        throw Vireo::Error(stored);
    } catch (const Vireo::Error &) {
    }
    qInstallMessageHandler(previous);
    QCOMPARE(s_messages, QStringList() << QStringLiteral("create Error-Exception: \"\""));
}

QTEST_GUILESS_MAIN(tst_Error)
#include "tst_error.moc"
