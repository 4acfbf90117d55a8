#include "compiledresources.h"
#include "guitranslations.h"

#include <QTranslator>
#include <QtTest>

// The translations the GUI start installs from ":/translations" for the
// user's language and the configured list.
class tst_GuiTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void frameworkTextsForTheUsersLanguage();
    void englishUserGetsNoFrameworkCatalogue();
    void configuredList_data();
    void configuredList();
};

namespace {

QString frameworkCancel()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

} // namespace

void tst_GuiTranslations::initTestCase()
{
    Vireo::registerCompiledResources();
    QVERIFY(QFile::exists(QStringLiteral(":/translations/qt_de.qm")));
}

void tst_GuiTranslations::cleanup()
{
    const QList<QTranslator *> translators = qApp->findChildren<QTranslator *>();
    for (QTranslator *translator : translators) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(QLocale::c());
}

void tst_GuiTranslations::frameworkTextsForTheUsersLanguage()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const std::unique_ptr<QTranslator> pending = installGuiTranslations(qApp, QStringList());
    QCOMPARE(frameworkCancel(), QStringLiteral("Abbrechen"));
    // The program's own German catalogue loaded last: nothing is left over.
    QVERIFY(!pending);
}

void tst_GuiTranslations::englishUserGetsNoFrameworkCatalogue()
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    installGuiTranslations(qApp, QStringList());
    QCOMPARE(frameworkCancel(), QStringLiteral("Cancel"));
}

void tst_GuiTranslations::configuredList_data()
{
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<bool>("pending");

    QTest::newRow("last one loads") << QStringList{"missing", "de_DE"} << false;
    QTest::newRow("last one missing") << QStringList{"de_DE", "missing"} << true;
    // The settings keep the names in lower case.
    QTest::newRow("lower case") << QStringList{"missing", "de_de"} << false;
}

void tst_GuiTranslations::configuredList()
{
    QFETCH(QStringList, translations);
    QFETCH(bool, pending);

    QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
    const std::unique_ptr<QTranslator> left = installGuiTranslations(qApp, translations);
    QCOMPARE(bool(left), pending);
    if (left)
        QVERIFY(left->isEmpty());
    // Every installed translator belongs to the application; the one handed back is not installed.
    const int installed = qApp->findChildren<QTranslator *>().size() - (left ? 1 : 0);
    QCOMPARE(installed, 3); // qt_ja, en_US and de_DE
}

QTEST_GUILESS_MAIN(tst_GuiTranslations)

#include "tst_guitranslations.moc"
