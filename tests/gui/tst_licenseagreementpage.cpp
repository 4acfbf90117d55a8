/*
 * Checks the licence page inside a real wizard window: which links it may open, how it tells HTML
 * from plain text, and how its radio buttons decide whether the page is complete. Each test and
 * each data row gets a fresh core, wizard and page from init(), built on one fixture shared by the
 * whole run. Most tests put their own item into the list or click a widget, then read the result
 * from the page. Widgets are found by object name, so renaming one breaks the tests.
 */
#include "corefixture.h"
#include "licenseagreementpage.h"
#include "packagemanagercore.h"
#include "wizardfixture.h"

#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

using namespace Vireo;

class tst_LicenseAgreementPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openableLinks_data();
    void openableLinks();
    void htmlIsRecognised_data();
    void htmlIsRecognised();
    void htmlIsRichTextWithoutResources();
    void plainTextStaysPlain();
    void acceptingCompletesThePage();
    void labelClickChoosesItsButton();
    void noLicencesGivePluralTexts();

private:
    // Members are destroyed in reverse order: the wizard goes before the core it was built on, and
    // the core before the fixture.
    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TestWizard> m_wizard;
    // Owned by the wizard once setPage() has taken it, so it is valid only from init() to
    // cleanup().
    LicenseAgreementPage *m_page = nullptr;
};

void tst_LicenseAgreementPage::initTestCase()
{
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_LicenseAgreementPage::init()
{
    m_core.reset(m_fixture->newCore());
    m_wizard.reset(new TestWizard(m_core.get()));
    m_page = new LicenseAgreementPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::LicenseCheck, m_page);
    m_wizard->show();
    // Mouse events and isVisible() checks need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
}

void tst_LicenseAgreementPage::cleanup()
{
    // The wizard and its page hold the core, so they go first.
    m_wizard.reset();
    m_core.reset();
}

void tst_LicenseAgreementPage::openableLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("http") << "http://example.org/licence" << true;
    // QUrl turns the scheme into lower case when it parses, so this row counts as https.
    QTest::newRow("https upper case") << "HTTPS://example.org/licence" << true;
    QTest::newRow("mailto") << "mailto:legal@example.org" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    // A relative address has no scheme at all and is refused like an unknown one.
    QTest::newRow("relative") << "licence.html" << false;
    QTest::newRow("own scheme") << "steam://run/1" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
}

void tst_LicenseAgreementPage::openableLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    QCOMPARE(LicenseAgreementPage::isOpenableLicenseUrl(QUrl(url)), openable);
}

void tst_LicenseAgreementPage::htmlIsRecognised_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    // The suffix decides here, in any case of letters: the text is only a fragment and has no
    // document start.
    QTest::newRow("html file") << "licence.HTML" << "Terms <b>bold</b>" << true;
    QTest::newRow("html document") << "licence.txt" << "  <!DOCTYPE html><p>x</p>" << true;
    QTest::newRow("html element") << "" << "<html><body>x</body></html>" << true;
    // Tags in the middle of a text do not make it HTML; the two rows above begin with a doctype or
    // an html element, after optional blanks.
    QTest::newRow("text with tags") << "licence.txt" << "Use <b> and a < b freely" << false;
    QTest::newRow("plain") << "COPYING" << "GNU terms" << false;
}

void tst_LicenseAgreementPage::htmlIsRecognised()
{
    QFETCH(QString, fileName);
    QFETCH(QString, text);
    QFETCH(bool, html);
    QCOMPARE(LicenseAgreementPage::looksLikeHtml(fileName, text), html);
}

void tst_LicenseAgreementPage::htmlIsRichTextWithoutResources()
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("secret.png"));
    // A real picture is written, so the empty resource checked below cannot be explained by a file
    // that does not exist.
    QImage(4, 4, QImage::Format_RGB32).save(image);

    auto list = m_page->findChild<QListWidget *>(QStringLiteral("LicenseListWidget"));
    auto browser = m_page->findChild<QTextBrowser *>(QStringLiteral("LicenseTextBrowser"));
    auto item = new QListWidgetItem(QStringLiteral("Rich"), list);
    // The page reads the licence text from the item's UserRole data once the item becomes current.
    item->setData(Qt::UserRole, QStringLiteral("<html><body><b>Bold terms</b><img src=\"%1\"/>"
                                               "<a href=\"file:///etc\">x</a></body></html>")
                                    .arg(QUrl::fromLocalFile(image).toString()));
    list->setCurrentItem(item);
    // "Bold terms" has ten characters, so left(10) drops what the picture and the link add after
    // it.
    QCOMPARE(browser->toPlainText().trimmed().left(10), QStringLiteral("Bold terms"));
    // A font weight in the output shows that the b element was parsed and not printed as text.
    QVERIFY(browser->toHtml().contains(QLatin1String("font-weight")));
    // The picture named by the licence is not read from the disk.
    QVERIFY(browser->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(image)).isNull());
    // With both switches off, QTextBrowser neither loads a clicked link itself nor hands it to the
    // desktop.
    QVERIFY(!browser->openLinks());
    QVERIFY(!browser->openExternalLinks());
    grabToBuildFolder(m_wizard.get(), QStringLiteral("licenseagreementpage"));
}

void tst_LicenseAgreementPage::plainTextStaysPlain()
{
    auto list = m_page->findChild<QListWidget *>(QStringLiteral("LicenseListWidget"));
    auto browser = m_page->findChild<QTextBrowser *>(QStringLiteral("LicenseTextBrowser"));
    const QString text = QStringLiteral("Terms: a < b and <i> stays as typed");
    auto item = new QListWidgetItem(QStringLiteral("Plain"), list);
    item->setData(Qt::UserRole, text);
    list->setCurrentItem(item);
    // The text comes back unchanged, which fails if "<i>" is taken as markup and swallowed.
    QCOMPARE(browser->toPlainText(), text);
}

void tst_LicenseAgreementPage::acceptingCompletesThePage()
{
    auto accept = m_page->findChild<QRadioButton *>(QStringLiteral("AcceptLicenseRadioButton"));
    auto reject = m_page->findChild<QRadioButton *>(QStringLiteral("RejectLicenseRadioButton"));
    QVERIFY(reject->isChecked());
    QVERIFY(!m_page->isComplete());
    // Created before the first click, since a spy counts only what is emitted after it was set up.
    QSignalSpy changed(m_page, &QWizardPage::completeChanged);
    accept->click();
    QVERIFY(m_page->isComplete());
    reject->click();
    QVERIFY(!m_page->isComplete());
    // One signal per click is the minimum; a click toggles both exclusive buttons, so more are
    // allowed.
    QVERIFY(changed.count() >= 2);
}

void tst_LicenseAgreementPage::labelClickChoosesItsButton()
{
    auto accept = m_page->findChild<QRadioButton *>(QStringLiteral("AcceptLicenseRadioButton"));
    auto label = m_page->findChild<QLabel *>(QStringLiteral("AcceptLicenseLabel"));
    // A label has no click() of its own, so a real mouse event is sent to it.
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(accept->isChecked());
    QVERIFY(m_page->isComplete());
}

void tst_LicenseAgreementPage::noLicencesGivePluralTexts()
{
    m_wizard->restart(); // enters the page: the fixture has no components
    auto list = m_page->findChild<QListWidget *>(QStringLiteral("LicenseListWidget"));
    QCOMPARE(list->count(), 0);
    // With nothing to choose from, the list is hidden and not just left empty.
    QVERIFY(!list->isVisible());
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("AcceptLicenseLabel"))->text(),
             QStringLiteral("I accept the licenses."));
}

// QTEST_MAIN creates the QApplication that widgets need and runs the private slots as tests.
QTEST_MAIN(tst_LicenseAgreementPage)

#include "tst_licenseagreementpage.moc"
