#include "lazyplaintextedit.h"
#include "performinstallationform.h"
#include "progresscoordinator.h"
#include "wizardfixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

#include <memory>

using namespace Vireo;

class tst_PerformInstallationForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void appendsAreBatched();
    void hiddenLinesWaitForShow();
    void emptyLineAddsNothing();
    void clearDropsWaitingLines();
    void toggleDetails();
    void progressFollowsCoordinator();
    void downloadStatusIsElided();

private:
    std::unique_ptr<QWidget> m_page;
    PerformInstallationForm *m_form = nullptr;
    LazyPlainTextEdit *browser() const { return m_page->findChild<LazyPlainTextEdit *>(QStringLiteral("DetailsBrowser")); }
};

void tst_PerformInstallationForm::init()
{
    ProgressCoordinator::instance()->reset();
    m_page.reset(new QWidget);
    m_page->resize(400, 300);
    m_form = new PerformInstallationForm(m_page.get());
    m_form->createWidgets(m_page.get());
    m_form->setDetailsButtonVisible(true);
    m_form->resetDetails();
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void tst_PerformInstallationForm::cleanup()
{
    m_page.reset();
}

void tst_PerformInstallationForm::appendsAreBatched()
{
    m_form->toggleDetails();
    QTRY_VERIFY(m_form->detailsShown());
    QTRY_COMPARE(browser()->document()->blockCount(), 1); // the empty document's one block
    const int blocksBefore = browser()->blockCount();
    m_form->appendProgressDetails(QStringLiteral("one"));
    m_form->appendProgressDetails(QStringLiteral("two"));
    m_form->appendProgressDetails(QStringLiteral("three"));
    QCOMPARE(browser()->toPlainText(), QString()); // not before the flush
    QTRY_COMPARE(browser()->toPlainText(), QStringLiteral("one\ntwo\nthree"));
    QVERIFY(browser()->blockCount() >= blocksBefore);
    grabToBuildFolder(m_page.get(), QStringLiteral("performinstallationform"));
}

void tst_PerformInstallationForm::hiddenLinesWaitForShow()
{
    QVERIFY(!m_form->detailsShown());
    m_form->appendProgressDetails(QStringLiteral("while hidden"));
    QTest::qWait(60);
    QCOMPARE(browser()->toPlainText(), QString());
    m_form->toggleDetails();
    QTRY_COMPARE(browser()->toPlainText(), QStringLiteral("while hidden"));
}

void tst_PerformInstallationForm::emptyLineAddsNothing()
{
    m_form->toggleDetails();
    m_form->appendProgressDetails(QString());
    QTest::qWait(60);
    QCOMPARE(browser()->toPlainText(), QString());
    QCOMPARE(browser()->blockCount(), 1);
}

void tst_PerformInstallationForm::clearDropsWaitingLines()
{
    // Lines from before a reset must not come back when the details are shown.
    m_form->appendProgressDetails(QStringLiteral("stale"));
    m_form->clearDetailsBrowser();
    m_form->toggleDetails();
    m_form->appendProgressDetails(QStringLiteral("fresh"));
    QTRY_COMPARE(browser()->toPlainText(), QStringLiteral("fresh"));
    QTest::qWait(60);
    QCOMPARE(browser()->toPlainText(), QStringLiteral("fresh"));
}

void tst_PerformInstallationForm::toggleDetails()
{
    auto button = m_page->findChild<QPushButton *>(QStringLiteral("DetailsButton"));
    QSignalSpy changed(m_form, &PerformInstallationForm::showDetailsChanged);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("&Hide Details"));
    QVERIFY(m_form->detailsShown());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("&Show Details"));
    QVERIFY(!m_form->detailsShown());
    QCOMPARE(changed.count(), 2);

    m_form->setDetailsButtonActive(false);
    QVERIFY(!button->isEnabled());
    m_form->resetDetails();
    QVERIFY(button->isEnabled());
}

void tst_PerformInstallationForm::progressFollowsCoordinator()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    auto bar = m_page->findChild<QProgressBar *>(QStringLiteral("ProgressBar"));
    auto label = m_page->findChild<QLabel *>(QStringLiteral("ProgressLabel"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);

    m_form->startProgressPolling();
    coordinator->addManualPercentagePoints(40);
    coordinator->setLabelText(QStringLiteral("Copying"));
    QTRY_COMPARE(bar->value(), coordinator->progressInPercentage());
    QTRY_COMPARE(label->text(), QStringLiteral("Copying"));

    // The stop shows the last change even when no tick came after it.
    m_form->stopProgressPolling();
    coordinator->addManualPercentagePoints(20);
    m_form->stopProgressPolling();
    QCOMPARE(bar->value(), coordinator->progressInPercentage());

    // A long text ends in an ellipsis.
    coordinator->setLabelText(QString(500, QLatin1Char('x')));
    m_form->updateProgress();
    QVERIFY(label->text().endsWith(QChar(0x2026)));
}

void tst_PerformInstallationForm::downloadStatusIsElided()
{
    auto status = m_page->findChild<QLabel *>(QStringLiteral("DownloadStatus"));
    emit ProgressCoordinator::instance()->downloadStatusChanged(QStringLiteral("1 MB of 2 MB"));
    QCOMPARE(status->text(), QStringLiteral("1 MB of 2 MB"));
    emit ProgressCoordinator::instance()->downloadStatusChanged(QString(500, QLatin1Char('y')));
    QVERIFY(status->text().endsWith(QChar(0x2026)));
}

QTEST_MAIN(tst_PerformInstallationForm)

#include "tst_performinstallationform.moc"
