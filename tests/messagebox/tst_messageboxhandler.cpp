/*
 * Tests how the message box handler chooses an answer, both without showing a box and with a real
 * one on screen. The handler is one shared object behind instance(), so what a test sets on it
 * stays for the next; init() therefore puts the default action back to None before a test runs.
 * The data-driven tests take their rows from the matching _data() slot. Tests that open a real box
 * first queue a click with inspectNextBox() and then make the blocking call, which returns once
 * that click has closed the box.
 */
#include "messageboxhandler.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using Vireo::MessageBoxHandler;

// The test data columns hold these types in QVariant, which needs them known to the meta-type
// system. The macro has to stand at global scope, outside any namespace or class.
Q_DECLARE_METATYPE(MessageBoxHandler::DefaultAction)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class tst_MessageBoxHandler : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function, and again before each data row. It resets
    // the default action alone; automatic answers are not touched here, which is why the tests
    // that set them use identifiers found in no other test.
    void init();

    void autoPress_data();
    void autoPress();
    void switchingTheDefaultAction();
    void automaticAnswerWinsOverDefaultAction();
    void everyCallLeavesALogLine();

    void realBoxDefaultButton_data();
    void realBoxDefaultButton();
    void realBoxAnswersTheClickedButton();

    void deletedHandlerIsReplaced();
};

void tst_MessageBoxHandler::init()
{
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::None);
}

// The rows fit one preference order read from opposite ends. Accept takes Retry before Ignore and
// Ignore before Abort; Reject takes Abort before Ignore and Ignore before Retry. Cancel is the
// last resort for Accept and the first pick for Reject.
void tst_MessageBoxHandler::autoPress_data()
{
    QTest::addColumn<MessageBoxHandler::DefaultAction>("action");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("expected");

    const auto accept = MessageBoxHandler::Accept;
    const auto reject = MessageBoxHandler::Reject;
    QTest::newRow("accept retry ignore cancel") << accept
        << (QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel) << QMessageBox::Retry;
    QTest::newRow("accept abort ignore") << accept << (QMessageBox::Abort | QMessageBox::Ignore)
                                         << QMessageBox::Ignore;
    QTest::newRow("accept yes no") << accept << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::Yes;
    QTest::newRow("accept ok abort") << accept << (QMessageBox::Ok | QMessageBox::Abort) << QMessageBox::Ok;
    // A lone button is the answer even when it is the least fitting one: Accept on {Cancel} gives
    // Cancel.
    QTest::newRow("accept cancel alone") << accept << QMessageBox::StandardButtons(QMessageBox::Cancel)
                                         << QMessageBox::Cancel;
    QTest::newRow("reject retry ignore cancel") << reject
        << (QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel) << QMessageBox::Cancel;
    QTest::newRow("reject abort ignore") << reject << (QMessageBox::Abort | QMessageBox::Ignore)
                                         << QMessageBox::Abort;
    QTest::newRow("reject yes no") << reject << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::No;
    QTest::newRow("reject retry ignore") << reject << (QMessageBox::Retry | QMessageBox::Ignore)
                                         << QMessageBox::Ignore;
    // With an empty button set there is nothing to pick, so both actions have to yield NoButton
    // instead of a button that was not offered.
    QTest::newRow("accept nothing offered") << accept << QMessageBox::StandardButtons(QMessageBox::NoButton)
                                            << QMessageBox::NoButton;
    QTest::newRow("reject nothing offered") << reject << QMessageBox::StandardButtons(QMessageBox::NoButton)
                                            << QMessageBox::NoButton;
    // NoButton here means that no automatic choice was made, although two buttons were offered.
    QTest::newRow("none asks the user") << MessageBoxHandler::None << (QMessageBox::Yes | QMessageBox::No)
                                        << QMessageBox::NoButton;
}

void tst_MessageBoxHandler::autoPress()
{
    QFETCH(MessageBoxHandler::DefaultAction, action);
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::StandardButton, expected);

    MessageBoxHandler *handler = MessageBoxHandler::instance();
    handler->setDefaultAction(action);
    QCOMPARE(handler->autoPress(buttons), expected);
    // The None row stops before this call: without a default action warning() would open a real
    // modal box, and no click is queued here to close it.
    if (action != MessageBoxHandler::None) {
        // With a default action the box answers itself: nothing is shown.
        QCOMPARE(MessageBoxHandler::warning(nullptr, QStringLiteral("anyBox"), QStringLiteral("Title"),
                     QStringLiteral("Text"), buttons, QMessageBox::NoButton),
            expected);
    }
}

void tst_MessageBoxHandler::switchingTheDefaultAction()
{
    MessageBoxHandler *handler = MessageBoxHandler::instance();
    // The mask sets bits 10 to 27, from QMessageBox::Ok (0x400) to RestoreDefaults (0x08000000).
    // That makes 27 - 10 + 1 = 18 buttons, the same number as the size of the preference order
    // checked below.
    const QMessageBox::StandardButtons all(0x0ffffc00);
    handler->setDefaultAction(MessageBoxHandler::Accept);
    QCOMPARE(handler->autoPress(all), QMessageBox::YesToAll);
    // Setting the same action twice must give the same answer, so a repeated call may not turn the
    // order around.
    handler->setDefaultAction(MessageBoxHandler::Accept);
    QCOMPARE(handler->autoPress(all), QMessageBox::YesToAll);
    handler->setDefaultAction(MessageBoxHandler::Reject);
    QCOMPARE(handler->autoPress(all), QMessageBox::NoToAll);
    handler->setDefaultAction(MessageBoxHandler::None);
    QCOMPARE(handler->autoPress(all), QMessageBox::NoButton);
    QCOMPARE(MessageBoxHandler::buttonPreferenceOrder().size(), 18);
}

void tst_MessageBoxHandler::automaticAnswerWinsOverDefaultAction()
{
    MessageBoxHandler *handler = MessageBoxHandler::instance();
    handler->setDefaultAction(MessageBoxHandler::Reject);
    // Reject on its own would pick Cancel from these three buttons, so getting Ignore proves that
    // the identifier's own answer is looked up first. The second call differs just in its capital
    // I, finds no such answer and falls back to Cancel.
    handler->setAutomaticAnswer(QStringLiteral("installationErrorWithRetry"), QMessageBox::Ignore);
    QCOMPARE(MessageBoxHandler::warning(nullptr, QStringLiteral("installationErrorWithRetry"),
                 QStringLiteral("Installer Error"), QStringLiteral("failed"),
                 QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Retry),
        QMessageBox::Ignore);
    // Identifiers match exactly and case-sensitively.
    QCOMPARE(MessageBoxHandler::warning(nullptr, QStringLiteral("InstallationErrorWithRetry"),
                 QStringLiteral("Installer Error"), QStringLiteral("failed"),
                 QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Retry),
        QMessageBox::Cancel);

    // An answer outside the offered buttons is returned as it is; a later one replaces it.
    handler->setAutomaticAnswer(QStringLiteral("outside"), QMessageBox::Help);
    // This overload returns an int, and QCOMPARE wants the same type on both sides, hence the
    // casts of the expected buttons.
    QCOMPARE(handler->question(QStringLiteral("outside"), QStringLiteral("t"), QStringLiteral("x")),
        int(QMessageBox::Help));
    handler->setAutomaticAnswer(QStringLiteral("outside"), QMessageBox::No);
    QCOMPARE(handler->question(QStringLiteral("outside"), QStringLiteral("t"), QStringLiteral("x")),
        int(QMessageBox::No));
}

// A Qt message handler is a plain function pointer and cannot carry state, so the collected lines
// live in a static list. It has to be cleared before each use.
static QStringList s_log;
static void collectLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_log << text;
}

void tst_MessageBoxHandler::everyCallLeavesALogLine()
{
    MessageBoxHandler *handler = MessageBoxHandler::instance();
    // Accept lets both calls below return without opening a box, while the log line is still
    // written.
    handler->setDefaultAction(MessageBoxHandler::Accept);
    s_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    handler->critical(QStringLiteral("WriteError"), QStringLiteral("Error writing Uninstaller"),
        QStringLiteral("disk full"));
    // Type 7 stands for a value without a name of its own. Its name comes out empty, which leaves
    // the two spaces in "created  message box" below.
    handler->showMessageBox(MessageBoxHandler::BoxType(7), nullptr, QStringLiteral("odd"), QStringLiteral("T"),
        QStringLiteral("x"), QMessageBox::Ok, QMessageBox::Ok);
    // The previous handler goes back before the comparison, because a failing QCOMPARE returns at
    // once and would leave collectLog() installed for the rest of the run.
    qInstallMessageHandler(previous);
    // The escaped outer quotes belong to the expected text: QDebug puts quotes around a QString it
    // prints.
    QCOMPARE(s_log, QStringList()
            << QStringLiteral("\"created critical message box WriteError: 'Error writing Uninstaller', disk full\"")
            << QStringLiteral("\"created  message box odd: 'T', x\""));
}

// A given default button is kept, as "given cancel" shows. With NoButton the result depends on the
// set: Retry beside Cancel and Ok beside Abort become the default, while Yes beside No leaves the
// box without one.
void tst_MessageBoxHandler::realBoxDefaultButton_data()
{
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("given");
    QTest::addColumn<QMessageBox::StandardButton>("expected");

    QTest::newRow("retry cancel") << (QMessageBox::Retry | QMessageBox::Cancel) << QMessageBox::NoButton
                                  << QMessageBox::Retry;
    QTest::newRow("yes no") << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::NoButton
                            << QMessageBox::NoButton;
    QTest::newRow("given cancel") << (QMessageBox::Retry | QMessageBox::Cancel) << QMessageBox::Cancel
                                  << QMessageBox::Cancel;
    QTest::newRow("ok abort") << (QMessageBox::Ok | QMessageBox::Abort) << QMessageBox::NoButton
                              << QMessageBox::Ok;
}

// Looks at the box while it runs, records its default button and closes it
// with the button it names.
static void inspectNextBox(QMessageBox::StandardButton *defaultButton, QMessageBox::StandardButton click)
{
    // A zero timer fires once an event loop runs, and here that is the loop the modal box starts.
    // So this function must be called before the box is opened, and the variable behind
    // defaultButton must live until the box has closed. The button to click has to be one the box
    // offers, as button() returns null for others.
    QTimer::singleShot(0, [defaultButton, click] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        *defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        box->button(click)->click();
    });
}

void tst_MessageBoxHandler::realBoxDefaultButton()
{
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::StandardButton, given);
    QFETCH(QMessageBox::StandardButton, expected);

    QMessageBox::StandardButton seen = QMessageBox::FirstButton;
    // Keeps the lowest set bit, which names one offered button. For Yes | No that is 0x4000 |
    // 0x10000 = 0x14000, and 0x14000 & -0x14000 = 0x4000, so Yes is clicked. In the "given cancel"
    // row it is Retry, which shows that the answer follows the click and not the default. The set
    // must not be empty.
    const auto click = static_cast<QMessageBox::StandardButton>(int(buttons) & -int(buttons));
    inspectNextBox(&seen, click);
    QCOMPARE(MessageBoxHandler::execStandardMessageBox(nullptr, QMessageBox::Warning, QStringLiteral("T"),
                 QStringLiteral("x"), buttons, given),
        click);
    QCOMPARE(seen, expected);
}

void tst_MessageBoxHandler::realBoxAnswersTheClickedButton()
{
    QMessageBox::StandardButton seen = QMessageBox::FirstButton;
    // The default action is None after init() and this identifier has no automatic answer, so
    // question() really opens a box and the queued click decides.
    inspectNextBox(&seen, QMessageBox::No);
    QCOMPARE(MessageBoxHandler::question(nullptr, QStringLiteral("cancelInstallation"), QStringLiteral("Question"),
                 QStringLiteral("Do you want to abort the installation process?"),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton),
        QMessageBox::No);
}

void tst_MessageBoxHandler::deletedHandlerIsReplaced()
{
    // QPointer becomes null when its object is destroyed, which makes the deletion visible below.
    QPointer<MessageBoxHandler> first = MessageBoxHandler::instance();
    QCOMPARE(first->parent(), qApp);
    QMetaObject::invokeMethod(first, "deleteLater");
    // deleteLater() merely posts an event, and no event loop runs here to handle it. Sending the
    // DeferredDelete events by hand destroys the handler now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(MessageBoxHandler::instance());
    // init() set None on the deleted object, so the value read here is the one a new handler
    // starts with.
    QCOMPARE(MessageBoxHandler::instance()->defaultAction(), MessageBoxHandler::None);
}

// Creates a QApplication, without which the tests could not open real widgets.
QTEST_MAIN(tst_MessageBoxHandler)
#include "tst_messageboxhandler.moc"
