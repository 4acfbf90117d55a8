#include "componentmodel.h"
#include "componenttree.h"
#include "corefixture.h"
#include "diskspacecheck.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "readyforinstallationpage.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

using namespace Vireo;
using WrenUpdater::VolumeInfo;

namespace {

constexpr quint64 MiB = 1024 * 1024;
constexpr quint64 GiB = 1024 * MiB;

VolumeInfo volume(const QString &descriptor, quint64 size, quint64 available)
{
    VolumeInfo info;
    info.setVolumeDescriptor(descriptor);
    info.setMountPath(QLatin1Char('/') + descriptor);
    info.setSize(size);
    info.setAvailableSize(available);
    return info;
}

} // namespace

class tst_ReadyForInstallationPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void margins_data();
    void margins();
    void spaceRules_data();
    void spaceRules();

    void uninstallerCommitsAtOnce();
    void installerListsComponents();

private:
    // The wizard on the ready page, between the introduction and the run.
    ReadyForInstallationPage *showReadyPage();

    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TestWizard> m_wizard;
};

void tst_ReadyForInstallationPage::initTestCase()
{
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_ReadyForInstallationPage::cleanup()
{
    m_wizard.reset();
    m_core.reset();
}

ReadyForInstallationPage *tst_ReadyForInstallationPage::showReadyPage()
{
    m_wizard.reset(new TestWizard(m_core.get()));
    auto *page = new ReadyForInstallationPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::Introduction, new PackageManagerPage(m_core.get()));
    m_wizard->setPage(PackageManagerCore::ReadyForInstallation, page);
    m_wizard->setPage(PackageManagerCore::PerformInstallation, new PackageManagerPage(m_core.get()));
    m_wizard->show();
    m_wizard->next();
    return page;
}

void tst_ReadyForInstallationPage::margins_data()
{
    QTest::addColumn<quint64>("required");
    QTest::addColumn<quint64>("temporary");
    QTest::addColumn<quint64>("local");
    QTest::addColumn<quint64>("expectedRequired");
    QTest::addColumn<quint64>("expectedTemporary");
    QTest::newRow("small") << 100 * MiB << quint64(0) << quint64(0) << 110 * MiB << quint64(0);
    QTest::newRow("small with temporary") << 100 * MiB << 10 * MiB << quint64(0) << 110 * MiB << 11 * MiB;
    QTest::newRow("large") << 300 * MiB << quint64(0) << quint64(0) << 556 * MiB << 256 * MiB;
    QTest::newRow("local repository") << 100 * MiB << quint64(0) << 5 * MiB << 115 * MiB << quint64(0);
}

void tst_ReadyForInstallationPage::margins()
{
    QFETCH(quint64, required);
    QFETCH(quint64, temporary);
    QFETCH(quint64, local);
    QFETCH(quint64, expectedRequired);
    QFETCH(quint64, expectedTemporary);
    const VolumeInfo disk = volume(QStringLiteral("disk"), 1000 * GiB, 500 * GiB);
    const DiskSpaceCheck check(disk, disk, required, temporary, local);
    QCOMPARE(check.required(), expectedRequired);
    QCOMPARE(check.requiredTemporary(), expectedTemporary);
}

void tst_ReadyForInstallationPage::spaceRules_data()
{
    QTest::addColumn<quint64>("targetSize");
    QTest::addColumn<quint64>("targetAvailable");
    QTest::addColumn<bool>("sameVolume");
    QTest::addColumn<quint64>("tempAvailable");
    QTest::addColumn<quint64>("required");
    QTest::addColumn<quint64>("temporary");
    QTest::addColumn<bool>("sufficient");
    QTest::addColumn<QString>("messageStart");

    // 100 MiB and 10 MiB become 110 MiB and 11 MiB with the margin.
    QTest::newRow("unknown size") << quint64(0) << quint64(0) << true << quint64(0) << 100 * MiB << 10 * MiB
                                  << true << "";
    QTest::newRow("same volume, exactly R + T") << 100 * GiB << 121 * MiB << true << quint64(0) << 100 * MiB
                                                << 10 * MiB << false
                                                << "Not enough disk space to store temporary files and the installation!";
    QTest::newRow("same volume, one byte more") << 4 * GiB << 121 * MiB + 1 << true << quint64(0) << 100 * MiB
                                                << 10 * MiB << true
                                                << "The volume you selected for installation seems to have sufficient "
                                                   "space for installation, but there will be less than 1%";
    QTest::newRow("target short") << 100 * GiB << 100 * MiB << false << 10 * GiB << 100 * MiB << 10 * MiB << false
                                  << "Not enough disk space to store all selected components!";
    QTest::newRow("temporary short") << 100 * GiB << 10 * GiB << false << 10 * MiB << 100 * MiB << 10 * MiB
                                     << false << "Not enough disk space to store temporary files!";
    QTest::newRow("1 % left") << 1000 * GiB << 5 * GiB + 110 * MiB << false << 10 * GiB << 100 * MiB << quint64(0)
                              << true << "The volume you selected for installation seems to have sufficient space "
                                         "for installation, but there will be less than 1% of the volume's space "
                                         "available afterwards. Ready.";
    QTest::newRow("100 MB left") << 4 * GiB << 190 * MiB << false << 10 * GiB << 100 * MiB << quint64(0) << true
                                 << "The volume you selected for installation seems to have sufficient space for "
                                    "installation, but there will be less than 100 MB available afterwards. Ready.";
    QTest::newRow("plenty") << 100 * GiB << 50 * GiB << false << 10 * GiB << 100 * MiB << 10 * MiB << true << "";
}

void tst_ReadyForInstallationPage::spaceRules()
{
    QFETCH(quint64, targetSize);
    QFETCH(quint64, targetAvailable);
    QFETCH(bool, sameVolume);
    QFETCH(quint64, tempAvailable);
    QFETCH(quint64, required);
    QFETCH(quint64, temporary);
    QFETCH(bool, sufficient);
    QFETCH(QString, messageStart);

    const VolumeInfo target = volume(QStringLiteral("target"), targetSize, targetAvailable);
    const VolumeInfo temp = sameVolume ? target : volume(QStringLiteral("tmp"), 10 * GiB, tempAvailable);
    const DiskSpaceCheck check(target, temp, required, temporary, 0);
    QCOMPARE(check.isSufficient(), sufficient);
    const QString message = check.message(QStringLiteral("Ready."));
    if (messageStart.isEmpty())
        QCOMPARE(message, QString());
    else
        QVERIFY2(message.startsWith(messageStart), qPrintable(message));
}

void tst_ReadyForInstallationPage::uninstallerCommitsAtOnce()
{
    m_core.reset(m_fixture->newCore());
    m_core->setUninstaller();
    m_core->setValue(QStringLiteral("ProductName"), QStringLiteral("My Product"));
    m_core->setValue(QStringLiteral("TargetDir"), QStringLiteral("/opt/myproduct"));
    ReadyForInstallationPage *page = showReadyPage();

    QCOMPARE(page->title(), QStringLiteral("Ready to Uninstall"));
    QVERIFY(page->isComplete());
    QVERIFY(m_wizard->isButtonEnabled(QWizard::CommitButton));
    QCOMPARE(m_wizard->buttonText(QWizard::CommitButton), QStringLiteral("U&ninstall"));
    QVERIFY(!page->findChild<QAbstractButton *>(QStringLiteral("TaskDetailsButton"))->isVisible());
    QVERIFY(!page->findChild<QTextBrowser *>(QStringLiteral("TaskDetailsBrowser"))->isVisible());
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("MessageLabel"))->text().contains(QStringLiteral("/opt/myproduct")));
    grabToBuildFolder(m_wizard.get(), QStringLiteral("ready-page-uninstall"));

    m_wizard->back();
    QCOMPARE(m_wizard->buttonText(QWizard::CommitButton), m_wizard->defaultButtonText(QWizard::CommitButton));
}

void tst_ReadyForInstallationPage::installerListsComponents()
{
    m_core.reset(m_fixture->newCore());
    m_core->setValue(QStringLiteral("ProductName"), QStringLiteral("My Product"));
    m_core->setValue(QStringLiteral("TargetDir"), m_fixture->filePath(QStringLiteral("target")));
    m_core->appendRootComponent(newComponent(m_core.get(), QStringLiteral("first"), {}, true));
    m_core->appendRootComponent(newComponent(m_core.get(), QStringLiteral("second"), {}, true));
    m_core->defaultComponentModel()->setRootComponents(m_core->rootComponents());
    ReadyForInstallationPage *page = showReadyPage();

    QCOMPARE(page->title(), QStringLiteral("Ready to Install"));
    QCOMPARE(m_wizard->buttonText(QWizard::CommitButton), QStringLiteral("&Install"));
    auto *browser = page->findChild<QTextBrowser *>(QStringLiteral("TaskDetailsBrowser"));
    QVERIFY(!browser->isVisible());
    page->findChild<QAbstractButton *>(QStringLiteral("TaskDetailsButton"))->click();
    QVERIFY(browser->isVisible());
    const QString text = browser->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("first")) && text.contains(QStringLiteral("second")), qPrintable(text));
    // Both are chosen for the same reason: one heading.
    QCOMPARE(browser->toHtml().count(QStringLiteral("<h3")), 1);
    // The test folder's volume has room for two empty components.
    QVERIFY(page->isComplete());
    grabToBuildFolder(m_wizard.get(), QStringLiteral("ready-page-install"));
}

QTEST_MAIN(tst_ReadyForInstallationPage)
#include "tst_readyforinstallationpage.moc"
