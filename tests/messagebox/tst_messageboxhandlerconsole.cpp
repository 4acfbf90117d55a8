/*
 * Checks the handler's answers in a process that has just a QCoreApplication. The data rows pair
 * an identifier with a default button, and the test expects that button back whatever else is
 * configured on the shared handler.
 */
#include "messageboxhandler.h"

#include <QtTest>

using Vireo::MessageBoxHandler;

// Lets the button type travel through a test data column.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

// Without a GUI application (the command-line modes) no box is shown: every
// call answers the caller's default, even an automatic answer does not count.
class tst_MessageBoxHandlerConsole : public QObject
{
    Q_OBJECT

private slots:
    void answersTheDefaultButton_data();
    void answersTheDefaultButton();
    void hasNoParentWidget();
};

void tst_MessageBoxHandlerConsole::answersTheDefaultButton_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QMessageBox::StandardButton>("defaultButton");

    QTest::newRow("WriteError") << QStringLiteral("WriteError") << QMessageBox::Ok;
    QTest::newRow("DownloadError") << QStringLiteral("DownloadError") << QMessageBox::Cancel;
    QTest::newRow("cancelInstallation") << QStringLiteral("cancelInstallation") << QMessageBox::NoButton;
}

void tst_MessageBoxHandlerConsole::answersTheDefaultButton()
{
    QFETCH(QString, identifier);
    QFETCH(QMessageBox::StandardButton, defaultButton);

    MessageBoxHandler *handler = MessageBoxHandler::instance();
    handler->setDefaultAction(MessageBoxHandler::Accept);
    // Two competing answers are in place, the Accept action and Retry for this identifier. The
    // NoButton row shows that neither gets through.
    handler->setAutomaticAnswer(identifier, QMessageBox::Retry);
    // An announced message that never arrives fails the test, so this also proves that the log
    // line is written without a box.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\"created critical message box ")
                                                            + identifier));
    QCOMPARE(MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), identifier, QStringLiteral("T"),
                 QStringLiteral("x"), QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes, defaultButton),
        defaultButton);
}

void tst_MessageBoxHandlerConsole::hasNoParentWidget()
{
    QCOMPARE(MessageBoxHandler::bestParentWidget(), nullptr);
}

// The guiless variant creates no QApplication, which is the condition under test.
QTEST_GUILESS_MAIN(tst_MessageBoxHandlerConsole)
#include "tst_messageboxhandlerconsole.moc"
