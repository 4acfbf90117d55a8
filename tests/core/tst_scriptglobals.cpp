/*
 * Runs small script snippets against the objects that Vireo offers to scripts and compares the
 * results with the Qt enums, paths and dialogs behind them. init() gives each data row a fresh
 * engine with four globals, and the test functions reach it through evaluate(). Outside effects
 * are intercepted: m_urlCatcher receives opened URLs, a timer closes the file dialogs, and the
 * message box handler is told what to answer. That handler is one shared instance, so what a test
 * sets on it can outlast the engine.
 */
#include "corefixture.h"
#include "messageboxhandler.h"
#include "scriptglobals.h"

#include <QtTest>

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScriptEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWizard>

// Receives what QDesktopServices::openUrl would have opened.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // setUrlHandler() finds this function by name through the meta-object system, so it has to
    // stay a slot taking one QUrl, and its name has to match the string passed in initTestCase().
    void open(const QUrl &url) { urls.append(url); }
};

class tst_ScriptGlobals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void wizardButtons_data();
    void wizardButtons();
    void locations_data();
    void locations();
    void openUrl_data();
    void openUrl();
    void wrongArgumentCounts_data();
    void wrongArgumentCounts();
    void fileDialogs_data();
    void fileDialogs();
    void messageBoxButtons_data();
    void messageBoxButtons();
    void messageBoxFunctions_data();
    void messageBoxFunctions();
    void messageBoxCannotBeDeleted();

private:
    QScriptValue evaluate(const QString &program);

    // Replaced in init(), so variables and exceptions left by one row can't reach the next. Script
    // values made by the old engine become invalid with it.
    std::unique_ptr<QScriptEngine> m_engine;
    UrlCatcher m_urlCatcher;
    QTemporaryDir m_folder;
};

void tst_ScriptGlobals::initTestCase()
{
    // Test mode moves writable places such as the data and cache folders to separate test folders.
    // It applies to the whole process, so the script and the direct calls in locations() see the
    // same paths.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_folder.isValid());
    // Both schemes are needed: the paths in openUrl_data() are expected as file URLs and the bare
    // host as an http URL. A scheme without a handler would go to the real desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urlCatcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urlCatcher, "open");
}

void tst_ScriptGlobals::init()
{
    m_engine.reset(new QScriptEngine);
    QScriptValue global = m_engine->globalObject();
    // The name buttons is chosen by this test; the other three globals carry the names of Qt
    // classes.
    global.setProperty(QStringLiteral("buttons"), Vireo::wizardButtonsObject(m_engine.get()));
    global.setProperty(QStringLiteral("QDesktopServices"), Vireo::desktopServicesObject(m_engine.get()));
    global.setProperty(QStringLiteral("QFileDialog"), Vireo::fileDialogObject(m_engine.get()));
    global.setProperty(QStringLiteral("QMessageBox"), Vireo::messageBoxObject(m_engine.get()));
    // A default action chosen by messageBoxFunctions() would otherwise carry over to the next row.
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::None);
    // openUrl() compares the whole list and wrongArgumentCounts() expects it empty, so earlier
    // URLs must go.
    m_urlCatcher.urls.clear();
}

QScriptValue tst_ScriptGlobals::evaluate(const QString &program)
{
    return evaluateScript(m_engine.get(), program);
}

void tst_ScriptGlobals::wizardButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");

    // Scripts see plain integers, so the middle rows spell them out and fail if a number shifts;
    // the first and last rows tie the range to QWizard.
    QTest::newRow("BackButton") << "BackButton" << int(QWizard::BackButton);
    QTest::newRow("NextButton") << "NextButton" << 1;
    QTest::newRow("CommitButton") << "CommitButton" << 2;
    QTest::newRow("FinishButton") << "FinishButton" << 3;
    QTest::newRow("CancelButton") << "CancelButton" << 4;
    QTest::newRow("HelpButton") << "HelpButton" << 5;
    QTest::newRow("CustomButton1") << "CustomButton1" << 6;
    QTest::newRow("CustomButton2") << "CustomButton2" << 7;
    QTest::newRow("CustomButton3") << "CustomButton3" << int(QWizard::CustomButton3);
}

void tst_ScriptGlobals::wizardButtons()
{
    QFETCH(QString, name);
    QFETCH(int, value);
    QCOMPARE(evaluate(QStringLiteral("buttons.%1").arg(name)).toInt32(), value);
    // The global is a real script array that also carries the button names as properties.
    QVERIFY(evaluate(QStringLiteral("buttons instanceof Array")).toBool());
}

void tst_ScriptGlobals::locations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("location");

    // The numbers are QStandardPaths::StandardLocation values. locations() casts them back to that
    // enum, so a wrong number would ask Qt for another folder.
    QTest::newRow("DesktopLocation") << "DesktopLocation" << 0;
    QTest::newRow("DocumentsLocation") << "DocumentsLocation" << 1;
    QTest::newRow("FontsLocation") << "FontsLocation" << 2;
    QTest::newRow("ApplicationsLocation") << "ApplicationsLocation" << 3;
    QTest::newRow("MusicLocation") << "MusicLocation" << 4;
    QTest::newRow("MoviesLocation") << "MoviesLocation" << 5;
    QTest::newRow("PicturesLocation") << "PicturesLocation" << 6;
    QTest::newRow("TempLocation") << "TempLocation" << 7;
    QTest::newRow("HomeLocation") << "HomeLocation" << 8;
    QTest::newRow("DataLocation") << "DataLocation" << 9;
    QTest::newRow("CacheLocation") << "CacheLocation" << 10;
}

void tst_ScriptGlobals::locations()
{
    QFETCH(QString, name);
    QFETCH(int, location);
    const auto standardLocation = static_cast<QStandardPaths::StandardLocation>(location);

    QCOMPARE(evaluate(QStringLiteral("QDesktopServices.%1").arg(name)).toInt32(), location);
    // The location goes in by its script name here, but as a raw number to displayName() below:
    // the MusicLocation row ends with displayName(4).
    QCOMPARE(evaluate(QStringLiteral("QDesktopServices.storageLocation(QDesktopServices.%1)").arg(name)).toString(),
             QStandardPaths::writableLocation(standardLocation));
    const QString displayName = evaluate(QStringLiteral("QDesktopServices.displayName(%1)").arg(location)).toString();
    QCOMPARE(displayName, QStandardPaths::displayName(standardLocation));
    // Two empty names would pass the comparison above.
    QVERIFY(!displayName.isEmpty());
}

void tst_ScriptGlobals::openUrl_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QUrl>("opened");

    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/some dir/file.txt"));
    QTest::newRow("forward slashes") << "'/tmp/some dir/file.txt'" << file;
    // Two levels of escaping apply: four backslashes here are two in the script source and one in
    // the string that the script passes on.
    QTest::newRow("backslashes") << "'\\\\tmp\\\\some dir\\\\file.txt'" << file;
    // The first two separators arrive as two backslashes each and the last as one, yet the same
    // URL with single slashes is expected.
    QTest::newRow("doubled backslashes") << "'\\\\\\\\tmp\\\\\\\\some dir\\\\file.txt'" << file;
    QTest::newRow("bare host") << "'example.org'" << QUrl(QStringLiteral("http://example.org"));
}

void tst_ScriptGlobals::openUrl()
{
    QFETCH(QString, argument);
    QFETCH(QUrl, opened);
    QCOMPARE(evaluate(QStringLiteral("QDesktopServices.openUrl(%1)").arg(argument)).toBool(), true);
    // Comparing the whole list also shows that the URL was opened exactly once.
    QCOMPARE(m_urlCatcher.urls, QList<QUrl>{ opened });
}

void tst_ScriptGlobals::wrongArgumentCounts_data()
{
    QTest::addColumn<QString>("call");
    // Functions with a fixed argument count report a single number, those with optional arguments
    // a range such as 0 to 2.
    QTest::addColumn<QString>("message");

    QTest::newRow("openUrl without argument") << "QDesktopServices.openUrl()"
                                              << "Invalid arguments: 0 arguments given, 1 expected.";
    QTest::newRow("displayName with two") << "QDesktopServices.displayName(1, 2)"
                                          << "Invalid arguments: 2 arguments given, 1 expected.";
    QTest::newRow("storageLocation without argument") << "QDesktopServices.storageLocation()"
                                                      << "Invalid arguments: 0 arguments given, 1 expected.";
    QTest::newRow("getExistingDirectory with three") << "QFileDialog.getExistingDirectory('a', 'b', 'c')"
                                                     << "Invalid arguments: 3 arguments given, 0 to 2 expected.";
    QTest::newRow("getOpenFileName with four") << "QFileDialog.getOpenFileName('a', 'b', 'c', 'd')"
                                               << "Invalid arguments: 4 arguments given, 0 to 3 expected.";
    QTest::newRow("getOpenFileName with eleven") << "QFileDialog.getOpenFileName(1,2,3,4,5,6,7,8,9,10,11)"
                                                 << "Invalid arguments: 11 arguments given, 0 to 3 expected.";
}

void tst_ScriptGlobals::wrongArgumentCounts()
{
    QFETCH(QString, call);
    QFETCH(QString, message);

    // The error reaches the calling script, which may catch it; nothing is opened.
    const QString caught = evaluate(QStringLiteral("var text = 'none'; try { %1; } catch (e) { text = e.message; } text")
                                        .arg(call)).toString();
    // The variable keeps the text none if the call doesn't throw, so a call that goes through
    // fails here too.
    QCOMPARE(caught, message);
    QVERIFY(!m_engine->hasUncaughtException());
    QVERIFY(m_urlCatcher.urls.isEmpty());

    // The same call without try leaves the exception pending in the engine, where its message can
    // be read.
    m_engine->evaluate(call);
    QVERIFY(m_engine->hasUncaughtException());
    QCOMPARE(m_engine->uncaughtException().property(QStringLiteral("message")).toString(), message);
}

void tst_ScriptGlobals::fileDialogs_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("directoriesOnly");
    // An empty title or filter list marks a value left to Qt, which fileDialogs() doesn't compare
    // exactly.
    QTest::addColumn<QStringList>("filters");

    QTest::newRow("directory, no arguments") << "QFileDialog.getExistingDirectory()" << "" << true << QStringList();
    QTest::newRow("directory, caption and start") << "QFileDialog.getExistingDirectory('Pick one', START)"
                                                  << "Pick one" << true << QStringList();
    QTest::newRow("file, no arguments") << "QFileDialog.getOpenFileName()" << "" << false << QStringList();
    QTest::newRow("file, with filter") << "QFileDialog.getOpenFileName('Open', START, 'Texts (*.txt)')" << "Open"
                                       << false << QStringList{ "Texts (*.txt)" };
}

void tst_ScriptGlobals::fileDialogs()
{
    QFETCH(QString, call);
    QFETCH(QString, title);
    QFETCH(bool, directoriesOnly);
    QFETCH(QStringList, filters);

    // The folder's path is known only at run time, so the fixed script texts in the table refer to
    // it through this variable.
    m_engine->globalObject().setProperty(QStringLiteral("START"), m_folder.path());
    // Keeps this text if no dialog comes up, and either title check below then fails.
    QString shownTitle = QStringLiteral("no dialog");
    QString shownDirectory;
    bool shownDirectoriesOnly = false;
    QStringList shownFilters;
    // The script call blocks in the dialog's own event loop, so the timer has to be queued before
    // evaluate(). It fires inside that loop, copies what the dialog shows and rejects it, which
    // lets the call return.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownTitle = dialog->windowTitle();
        shownDirectory = dialog->directory().absolutePath();
        shownDirectoriesOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        shownFilters = dialog->nameFilters();
        dialog->reject();
    });

    // A rejected dialog has to give the script an empty string; null or undefined would turn into
    // those words as text.
    QCOMPARE(evaluate(call).toString(), QString());
    // Without a caption the title is Qt's own and may be translated. The check is therefore that a
    // dialog was shown and that the left-out argument didn't become the text undefined.
    if (title.isEmpty())
        QVERIFY(shownTitle != QLatin1String("no dialog") && !shownTitle.contains(QLatin1String("undefined")));
    else
        QCOMPARE(shownTitle, title);
    if (call.contains(QLatin1String("START")))
        QCOMPARE(shownDirectory, QDir(m_folder.path()).absolutePath());
    QCOMPARE(shownDirectoriesOnly, directoriesOnly);
    if (!filters.isEmpty())
        QCOMPARE(shownFilters, filters);
}

void tst_ScriptGlobals::messageBoxButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");

    // Each value is a single bit, twice the one before, so scripts can combine buttons with |:
    // Abort | Ignore is 0x140000.
    const QList<QPair<const char *, int>> buttons = {
        { "Ok", 0x400 }, { "Save", 0x800 }, { "SaveAll", 0x1000 }, { "Open", 0x2000 }, { "Yes", 0x4000 },
        { "YesToAll", 0x8000 }, { "No", 0x10000 }, { "NoToAll", 0x20000 }, { "Abort", 0x40000 },
        { "Retry", 0x80000 }, { "Ignore", 0x100000 }, { "Close", 0x200000 }, { "Cancel", 0x400000 },
        { "Discard", 0x800000 }, { "Help", 0x1000000 }, { "Apply", 0x2000000 }, { "Reset", 0x4000000 },
        { "RestoreDefaults", 0x8000000 },
    };
    for (const auto &button : buttons)
        QTest::newRow(button.first) << QString::fromLatin1(button.first) << button.second;
}

void tst_ScriptGlobals::messageBoxButtons()
{
    QFETCH(QString, name);
    QFETCH(int, value);
    QCOMPARE(evaluate(QStringLiteral("QMessageBox.%1").arg(name)).toInt32(), value);
    // Neither NoButton nor the aliases declared after RestoreDefaults.
    for (const char *absent : { "NoButton", "FirstButton", "LastButton", "YesAll", "NoAll", "Default", "Escape" })
        QVERIFY(evaluate(QStringLiteral("QMessageBox.%1").arg(QLatin1String(absent))).isUndefined());
}

void tst_ScriptGlobals::messageBoxFunctions_data()
{
    QTest::addColumn<int>("defaultAction");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("answer");

    const int accept = Vireo::MessageBoxHandler::Accept;
    const int reject = Vireo::MessageBoxHandler::Reject;
    // With the buttons left out, these three functions are expected to answer Ok even when the
    // default action rejects; question() has Yes and No to choose from.
    QTest::newRow("critical, buttons left out") << accept << "critical('a', 'T', 'x')" << int(QMessageBox::Ok);
    QTest::newRow("information, buttons left out") << reject << "information('a', 'T', 'x')" << int(QMessageBox::Ok);
    QTest::newRow("warning, buttons left out") << reject << "warning('a', 'T', 'x')" << int(QMessageBox::Ok);
    QTest::newRow("question accepted") << accept << "question('a', 'T', 'x')" << int(QMessageBox::Yes);
    QTest::newRow("question rejected") << reject << "question('a', 'T', 'x')" << int(QMessageBox::No);
    QTest::newRow("buttons given") << accept
                                   << "warning('a', 'T', 'x', QMessageBox.Abort | QMessageBox.Ignore)"
                                   << int(QMessageBox::Ignore);
    // Rejecting yields Cancel although the last argument names Retry as the default button.
    QTest::newRow("buttons and default given") << reject
                                               << "critical('a', 'T', 'x', QMessageBox.Retry | QMessageBox.Ignore"
                                                  " | QMessageBox.Cancel, QMessageBox.Retry)"
                                               << int(QMessageBox::Cancel);
    // The default action alone would give No, so Yes shows that an answer stored for the
    // identifier, the first script argument, takes precedence.
    QTest::newRow("answer per identifier") << reject
                                           << "question('ScriptAnswered', 'T', 'x', QMessageBox.Yes | QMessageBox.No)"
                                           << int(QMessageBox::Yes);
}

void tst_ScriptGlobals::messageBoxFunctions()
{
    QFETCH(int, defaultAction);
    QFETCH(QString, call);
    QFETCH(int, answer);

    Vireo::MessageBoxHandler *handler = Vireo::MessageBoxHandler::instance();
    // Set for each row, but the others pass 'a' as identifier and so fall back on the default
    // action.
    handler->setAutomaticAnswer(QStringLiteral("ScriptAnswered"), QMessageBox::Yes);
    handler->setDefaultAction(static_cast<Vireo::MessageBoxHandler::DefaultAction>(defaultAction));
    QCOMPARE(evaluate(QStringLiteral("QMessageBox.") + call).toInt32(), answer);
}

void tst_ScriptGlobals::messageBoxCannotBeDeleted()
{
    Vireo::MessageBoxHandler *handler = Vireo::MessageBoxHandler::instance();
    // Turns null if the handler is destroyed, which would take it away from the C++ code as well
    // as from scripts.
    const QPointer<Vireo::MessageBoxHandler> guard(handler);
    handler->setAutomaticAnswer(QStringLiteral("Kept"), QMessageBox::Ignore);

    QCOMPARE(evaluate(QStringLiteral("typeof QMessageBox.deleteLater")).toString(), QStringLiteral("undefined"));
    // Qt Script can also reach a method through its full signature, so hiding the plain name isn't
    // enough and both spellings have to throw.
    for (const char *attempt : { "QMessageBox.deleteLater()", "QMessageBox['deleteLater()']()" }) {
        m_engine->evaluate(QLatin1String(attempt));
        QVERIFY(m_engine->hasUncaughtException());
    }
    // deleteLater() merely posts an event. Delivering such events now makes a deletion that got
    // through happen before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(guard);
    QCOMPARE(Vireo::MessageBoxHandler::instance(), handler);
    // The stored answer shows that the handler kept its state and that the script object still
    // leads to it.
    QCOMPARE(evaluate(QStringLiteral("QMessageBox.warning('Kept', 'Title', 'Text')")).toInt32(),
             int(QMessageBox::Ignore));
}

// Creates a QApplication, which the file dialogs need.
QTEST_MAIN(tst_ScriptGlobals)
#include "tst_scriptglobals.moc"
