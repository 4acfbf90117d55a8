// The example product's real pages, in this process, walked as a user walks
// them: every text fits at the window's default size, the window keeps that
// size from page to page, and each page is saved as a picture.
#include "binarycontent.h"
#include "binaryformat.h"
#include "componentselectionpage.h"
#include "examplepackager.h"
#include "init.h"
#include "installergui.h"
#include "licenseagreementpage.h"
#include "messageboxhandler.h"
#include "packageinfo.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagemanagergui.h"
#include "packagesinfo.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace Vireo;

// A check in a helper ends the test function too.
#define VISIT(gui, window)                  \
    do {                                    \
        visit(gui, window);                 \
        if (QTest::currentTestFailed())     \
            return;                         \
    } while (false)
#define NEXT(gui, page)                     \
    do {                                    \
        next(gui, page);                    \
        if (QTest::currentTestFailed())     \
            return;                         \
    } while (false)

namespace {

const QString DemoFolder = QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo");
const int RestartPageId = PackageManagerCore::InstallationFinished + 1;

QString describe(const QWidget *widget, const QString &text)
{
    return QStringLiteral("%1 \"%2\" (%3x%4)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text)
        .arg(widget->width())
        .arg(widget->height());
}

// The texts of the shown window that do not fit the widget that shows them.
QStringList cutTexts(const QWidget *window)
{
    QStringList cut;
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (!label->isVisible() || label->text().trimmed().isEmpty())
            continue;
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->sizeHint().width() <= label->width()
                && label->sizeHint().height() <= label->height();
        if (!fits)
            cut << describe(label, label->text());
    }
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (const QAbstractButton *button : buttons) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        if (button->sizeHint().width() > button->width())
            cut << describe(button, button->text());
    }
    const QList<QHeaderView *> headers = window->findChildren<QHeaderView *>();
    for (const QHeaderView *header : headers) {
        if (!header->isVisible())
            continue;
        const QAbstractItemModel *model = header->model();
        for (int section = 0; model && section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const QString text = model->headerData(section, header->orientation()).toString();
            // The whole text with the style's margins on both sides.
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            const int wanted = header->fontMetrics().horizontalAdvance(text) + 2 * margin;
            if (header->sectionSize(section) < wanted)
                cut << describe(header, text) + QStringLiteral(" section %1 < %2").arg(header->sectionSize(section)).arg(wanted);
        }
    }
    return cut;
}

} // namespace

class tst_ExamplePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installerPages();
    void maintenancePages_data();
    void maintenancePages();

private:
    // Checks and saves the page the wizard shows now.
    void visit(PackageManagerGui *gui, const QString &window);
    // Next, and the page it leads to; fails the test when it does not move.
    void next(PackageManagerGui *gui, int expectedPage);

    QTemporaryDir m_dir;
    QString m_installer;
    QString m_repository;
    QString m_target;
    QStringList m_visited;
};

void tst_ExamplePages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // What the example installs outside its folder lands here.
    for (const char *variable : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        qputenv(variable, QFile::encodeName(m_dir.filePath(QString::fromLatin1(variable).toLower())));
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(m_dir.filePath(QStringLiteral("registry"))));
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
    // The operations, as keelson registers them; the test's output stays its own.
    const QtMessageHandler handler = qInstallMessageHandler(nullptr);
    Vireo::init();
    qInstallMessageHandler(handler);

    ExamplePackager packager(DemoFolder + QLatin1String("/config"), DemoFolder + QLatin1String("/packages"));
    m_installer = m_dir.filePath(QStringLiteral("OrloDemoInstaller"));
    m_repository = m_dir.filePath(QStringLiteral("repository"));
    packager.writeRepository(m_repository);
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_installer);
    m_target = m_dir.filePath(QStringLiteral("OrloDemo"));
}

void tst_ExamplePages::visit(PackageManagerGui *gui, const QString &window)
{
    QWidget *page = gui->currentPage();
    QVERIFY(page && page->isVisible());
    const QString name = window + QLatin1Char('-') + page->objectName().toLower();
    m_visited << page->objectName();
    // The window keeps the size it opened with.
    QCOMPARE(gui->size(), PackageManagerGui::defaultSize());
    const QStringList cut = cutTexts(gui);
    QVERIFY2(cut.isEmpty(), qPrintable(name + QLatin1String(": ") + cut.join(QLatin1String("; "))));
    QCOMPARE(savePageGrab(gui, name), gui->size());
}

void tst_ExamplePages::next(PackageManagerGui *gui, int expectedPage)
{
    const int from = gui->currentId();
    QAbstractButton *button = gui->button(gui->currentPage()->isCommitPage() ? QWizard::CommitButton
                                                                             : QWizard::NextButton);
    QVERIFY2(button->isEnabled(), qPrintable(gui->currentPage()->objectName()));
    button->click();
    QTRY_VERIFY2_WITH_TIMEOUT(gui->currentId() != from, qPrintable(gui->currentPage()->objectName()), 30000);
    QCOMPARE(gui->currentId(), expectedPage);
}

void tst_ExamplePages::installerPages()
{
    const BinaryContent content = BinaryContent::readAndRegister(m_installer);
    PackageManagerCore core(content.magicMarker(), content.performedOperations());
    // The maintenance tool is made from the installer, not from this test.
    PackageManagerCorePrivate::get(&core)->installerBinaryPath = m_installer;
    core.setValue(QStringLiteral("TargetDir"), m_target);
    core.setTemporaryRepositories({ QUrl::fromLocalFile(m_repository).toString() }, true);

    {
        InstallerGui gui(&core);
        gui.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gui));

        VISIT(&gui, QStringLiteral("installer"));
        NEXT(&gui, PackageManagerCore::TargetDirectory);
        QVERIFY(gui.button(QWizard::BackButton)->isVisible());
        VISIT(&gui, QStringLiteral("installer"));
        NEXT(&gui, PackageManagerCore::ComponentSelection);
        qobject_cast<ComponentSelectionPage *>(gui.currentPage())->selectAll();
        VISIT(&gui, QStringLiteral("installer"));
        NEXT(&gui, PackageManagerCore::LicenseCheck);
        VISIT(&gui, QStringLiteral("installer"));
        gui.currentPage()->findChild<QRadioButton *>(QStringLiteral("AcceptLicenseRadioButton"))->setChecked(true);
        NEXT(&gui, PackageManagerCore::StartMenuSelection);
        VISIT(&gui, QStringLiteral("installer"));
        // The documentation's reader form comes before the ready page.
        NEXT(&gui, PackageManagerCore::ReadyForInstallation - 1);
        VISIT(&gui, QStringLiteral("installer"));
        NEXT(&gui, PackageManagerCore::ReadyForInstallation);
        VISIT(&gui, QStringLiteral("installer"));

        // Enter presses Install: the focus starts on the default button.
        QAbstractButton *install = gui.button(QWizard::CommitButton);
        QVERIFY(install->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), install);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(gui.currentId(), int(PackageManagerCore::PerformInstallation));
        VISIT(&gui, QStringLiteral("installer"));
        QTRY_COMPARE_WITH_TIMEOUT(gui.currentId(), int(PackageManagerCore::InstallationFinished), 60000);
        QCOMPARE(core.status(), int(PackageManagerCore::Success));
        VISIT(&gui, QStringLiteral("installer"));
        QVERIFY(core.writeUninstaller());
    }
    QCOMPARE(m_visited, QStringList({ "IntroductionPage", "TargetDirectoryPage", "ComponentSelectionPage",
                                      "LicenseAgreementPage", "StartMenuDirectoryPage", "DynamicReaderPage",
                                      "ReadyForInstallationPage", "PerformInstallationPage", "FinishedPage" }));
    // The tool and its data file go into place as they do once the installer ended.
    for (const QString &name : { QStringLiteral("uninstall"), QStringLiteral("uninstall.dat") }) {
        const QString path = m_target + QLatin1Char('/') + name;
        if (QFileInfo::exists(path + QLatin1String(".new"))) {
            QFile::remove(path);
            QVERIFY(QFile::rename(path + QLatin1String(".new"), path));
        }
    }
}

void tst_ExamplePages::maintenancePages_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QList<int>>("pages");
    const int ready = PackageManagerCore::ReadyForInstallation;
    // The package manager removes the documentation, so the run goes on to
    // its last page; the uninstaller stops at its ready page.
    QTest::newRow("package manager")
        << "PackageManagerRadioButton" << "maintenance"
        << QList<int>{ PackageManagerCore::ComponentSelection, ready, PackageManagerCore::PerformInstallation };
    QTest::newRow("uninstaller") << "UninstallerRadioButton" << "maintenance-uninstall" << QList<int>{ ready };
}

// The maintenance tool the installation wrote, opened as it opens itself.
void tst_ExamplePages::maintenancePages()
{
    QFETCH(QString, mode);
    QFETCH(QString, window);
    QFETCH(QList<int>, pages);
    const QString tool = m_target + QLatin1String("/uninstall");
    QVERIFY2(QFileInfo::exists(tool), "the installation did not write its maintenance tool");

    const BinaryContent content = BinaryContent::readAndRegister(tool);
    QCOMPARE(content.magicMarker(), MagicUninstallerMarker);
    PackageManagerCore core(MagicPackageManagerMarker, content.performedOperations());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(&core);
    engine->readMaintenanceConfigFiles(m_target);
    engine->updaterApplication.packagesInfo()->setFileName(engine->componentsXmlPath());
    core.setTemporaryRepositories({ QUrl::fromLocalFile(m_repository).toString() }, true);

    MaintenanceGui gui(&core);
    gui.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gui));
    gui.currentPage()->findChild<QRadioButton *>(mode)->click();
    VISIT(&gui, window);
    for (int page : pages) {
        NEXT(&gui, page);
        VISIT(&gui, window);
        if (page == PackageManagerCore::ComponentSelection)
            qobject_cast<ComponentSelectionPage *>(gui.currentPage())->deselectComponent(QStringLiteral("org.orlo.demo.docs"));
    }
    if (pages.last() == PackageManagerCore::PerformInstallation) {
        QTRY_COMPARE_WITH_TIMEOUT(gui.currentId(), int(PackageManagerCore::InstallationFinished), 60000);
        QCOMPARE(core.status(), int(PackageManagerCore::Success));
        VISIT(&gui, window);
        QVERIFY(core.writeUninstaller());
    }
    gui.rejectWithoutPrompt();
}

QTEST_MAIN(tst_ExamplePages)

#include "tst_examplepages.moc"
