#include "corefixture.h"
#include "dialoganswerer.h"
#include "fixtureinstaller.h"
#include "fixturerepository.h"
#include "packagemanagercore.h"
#include "settings.h"
#include "settingsdialog.h"
#include "testhttpserver.h"
#include "wizardfixture.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Vireo;

namespace {

enum Root { Defaults = 0, Temporary = 1, UserDefined = 2 };

Repository repository(const QString &url, bool isDefault, bool enabled = true)
{
    Repository result(QUrl(url), isDefault);
    result.setEnabled(enabled);
    return result;
}

QNetworkProxy proxy(const QString &host, quint16 port, const QString &user = QString(),
                    const QString &password = QString())
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port, user, password);
}

// What the dialog's OK handed out: nothing, or the one settings value.
struct Emitted
{
    explicit Emitted(SettingsDialog *dialog)
        : spy(dialog, &SettingsDialog::networkSettingsChanged)
    {
    }
    bool once() const { return spy.count() == 1; }
    Settings settings() const { return spy.at(0).at(0).value<Settings>(); }
    QSignalSpy spy;
};

} // namespace

Q_DECLARE_METATYPE(std::function<void(SettingsDialog *)>)

class tst_SettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formShowsTheCoreSettings();
    void proxyWidgetsFollowTheChoice();
    void okWithoutChangeEmitsNothing();
    void cancelEmitsNothing();
    void changesAreDetected_data();
    void changesAreDetected();
    void manualToNoProxyDropsTheProxies();

    void defaultRowsCanOnlyBeUnchecked();
    void addingUnderTheTemporaryRootEnablesTemporaryOnly();
    void removingTheLastTemporaryRepository();
    void temporaryOnlyDisablesTheOtherGroups();
    void addressColumnTakesUserInput_data();
    void addressColumnTakesUserInput();
    void repositoriesTabHiddenByConfiguration();
    void passwordsHiddenUntilShown();

    void testGoodRepository();
    void testBadRepository_data();
    void testBadRepository();

    void grabBothTabs();

private:
    std::unique_ptr<SettingsDialog> newDialog(PackageManagerCore *core = nullptr);
    void useNoProxy();
    QTreeWidget *view() const { return m_dialog->findChild<QTreeWidget *>(QStringLiteral("m_repositoriesView")); }
    QTreeWidgetItem *root(Root which) const { return view()->topLevelItem(which); }
    RepositoryItem *row(Root which, int index) const
    {
        return static_cast<RepositoryItem *>(root(which)->child(index));
    }
    template<typename T>
    T *widget(const char *name) const
    {
        T *found = m_dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no widget" << name;
        return found;
    }
    void showRepositoriesTab() { widget<QTabWidget>("tabWidget")->setCurrentIndex(1); }
    void clickOk() { widget<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click(); }

    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<SettingsDialog> m_dialog;
    TestHttpServer m_http;
    QTemporaryDir m_repositoryDir;
};

void tst_SettingsDialog::initTestCase()
{
    qRegisterMetaType<Settings>();
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());

    FixtureRepository repository;
    QVERIFY(repository.build(m_repositoryDir.filePath(QStringLiteral("repo")), {FixtureRepository::package("A")}));
    m_http.setDocumentRoot(m_repositoryDir.path());
    QVERIFY(m_http.start());
}

std::unique_ptr<SettingsDialog> tst_SettingsDialog::newDialog(PackageManagerCore *core)
{
    return std::unique_ptr<SettingsDialog>(new SettingsDialog(core ? core : m_core.get()));
}

// Every test starts from a core with one repository in each group and a
// manual proxy with a login, so that each change has something to change.
void tst_SettingsDialog::init()
{
    m_core.reset(m_fixture->newCore());
    Settings &settings = m_core->settings();
    settings.setDefaultRepositories({repository(QStringLiteral("http://127.0.0.1:1/default"), true)});
    settings.setTemporaryRepositories({}, false);
    Repository user = repository(QStringLiteral("http://127.0.0.1:1/user"), false);
    user.setUsername(QStringLiteral("anna"));
    user.setPassword(QStringLiteral("s3cret"));
    settings.setUserRepositories({user});
    settings.setProxyType(Settings::UserDefinedProxy);
    settings.setHttpProxy(proxy(QStringLiteral("proxy.example"), 3128, QStringLiteral("pat"), QStringLiteral("pw")));
    settings.setFtpProxy(proxy(QStringLiteral("ftp-proxy.example"), 2121));
    m_dialog = newDialog();
    m_dialog->show();
}

void tst_SettingsDialog::cleanup()
{
    m_dialog.reset();
    m_core.reset();
}

void tst_SettingsDialog::formShowsTheCoreSettings()
{
    QCOMPARE(m_dialog->objectName(), QStringLiteral("SettingsDialog"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Settings"));
    auto tabs = widget<QTabWidget>("tabWidget");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("m_network"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("m_repositories"));

    QVERIFY(widget<QRadioButton>("m_manualProxySettings")->isChecked());
    QCOMPARE(widget<QLineEdit>("m_httpProxy")->text(), QStringLiteral("proxy.example"));
    QCOMPARE(widget<QSpinBox>("m_httpProxyPort")->value(), 3128);
    QCOMPARE(widget<QSpinBox>("m_httpProxyPort")->maximum(), 65535);
    QCOMPARE(widget<QLineEdit>("m_httpProxyUser")->text(), QStringLiteral("pat"));
    QCOMPARE(widget<QLineEdit>("m_httpProxyPass")->text(), QStringLiteral("pw"));
    QCOMPARE(widget<QLineEdit>("m_httpProxyPass")->echoMode(), QLineEdit::Password);
    QVERIFY(widget<QCheckBox>("m_httpProxyNeedsAuth")->isChecked());
    QCOMPARE(widget<QLineEdit>("m_ftpProxy")->text(), QStringLiteral("ftp-proxy.example"));
    QCOMPARE(widget<QSpinBox>("m_ftpProxyPort")->value(), 2121);
    QVERIFY(!widget<QCheckBox>("m_ftpProxyNeedsAuth")->isChecked());

    QTreeWidgetItem *header = view()->headerItem();
    QCOMPARE(view()->columnCount(), 5);
    const QStringList labels = {QString(), QStringLiteral("Use"), QStringLiteral("Username"),
                                QStringLiteral("Password"), QStringLiteral("Repository")};
    for (int column = 0; column < 5; ++column)
        QCOMPARE(header->text(column), labels.at(column));
    QCOMPARE(view()->topLevelItemCount(), 3);
    QCOMPARE(root(Defaults)->text(0), QStringLiteral("Default repositories"));
    QCOMPARE(root(Temporary)->text(0), QStringLiteral("Temporary repositories"));
    QCOMPARE(root(UserDefined)->text(0), QStringLiteral("User defined repositories"));
    QCOMPARE(root(Defaults)->childCount(), 1);
    QCOMPARE(root(Temporary)->childCount(), 0);
    QCOMPARE(root(UserDefined)->childCount(), 1);
    QVERIFY(root(Defaults)->isFirstColumnSpanned());

    RepositoryItem *user = row(UserDefined, 0);
    QCOMPARE(user->type(), int(RepositoryItem::Type));
    QCOMPARE(user->text(2), QStringLiteral("anna"));
    QCOMPARE(user->text(3), QStringLiteral("s3cret"));
    QCOMPARE(user->text(4), QStringLiteral("http://127.0.0.1:1/user"));
    QCOMPARE(user->checkState(1), Qt::Checked);
    QCOMPARE(user->text(0), QStringLiteral(" "));
    QCOMPARE(user->toolTip(1), QStringLiteral("Check this to use repository during fetch."));
    QVERIFY(user->toolTip(0).isEmpty());

    // Default repositories are current at the start: nothing may be added there.
    QCOMPARE(view()->currentItem(), root(Defaults));
    QVERIFY(!widget<QPushButton>("m_addRepository")->isEnabled());
    QVERIFY(!widget<QCheckBox>("m_useTmpRepositories")->isEnabled());
    QVERIFY(!widget<QCheckBox>("m_useTmpRepositories")->isChecked());
}

void tst_SettingsDialog::proxyWidgetsFollowTheChoice()
{
    auto host = widget<QLineEdit>("m_ftpProxy");
    auto user = widget<QLineEdit>("m_ftpProxyUser");
    auto needsAuth = widget<QCheckBox>("m_ftpProxyNeedsAuth");
    QVERIFY(host->isEnabled());
    QVERIFY(!user->isEnabled());
    needsAuth->click();
    QVERIFY(user->isEnabled());
    QVERIFY(widget<QLineEdit>("m_ftpProxyPass")->isEnabled());

    widget<QRadioButton>("m_systemProxySettings")->click();
    QVERIFY(!host->isEnabled());
    QVERIFY(!needsAuth->isEnabled());
    QVERIFY(!user->isEnabled());
    QVERIFY(!widget<QWidget>("m_httpAuthWidget")->isEnabled());
}

void tst_SettingsDialog::okWithoutChangeEmitsNothing()
{
    Emitted emitted(m_dialog.get());
    clickOk();
    QCOMPARE(emitted.spy.count(), 0);
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
}

void tst_SettingsDialog::cancelEmitsNothing()
{
    Emitted emitted(m_dialog.get());
    widget<QRadioButton>("m_noProxySettings")->click();
    widget<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(emitted.spy.count(), 0);
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
}

void tst_SettingsDialog::changesAreDetected_data()
{
    using Change = std::function<void(SettingsDialog *)>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<Change>("check");

    QTest::newRow("default repository unchecked") << Change([this](SettingsDialog *) {
        row(Defaults, 0)->setCheckState(1, Qt::Unchecked);
    }) << Change([](SettingsDialog *) {});
    QTest::newRow("user repository added") << Change([this](SettingsDialog *) {
        view()->setCurrentItem(root(UserDefined));
        widget<QPushButton>("m_addRepository")->click();
        auto editor = view()->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("http://127.0.0.1:1/added"));
        QTest::keyClick(editor, Qt::Key_Return);
    }) << Change([this](SettingsDialog *) {
        QCOMPARE(root(UserDefined)->childCount(), 2);
        // The view commits an editor once back in the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(row(UserDefined, 0)->storedRepository().url(),
                                  QUrl(QStringLiteral("http://127.0.0.1:1/added")), 2000);
    });
    QTest::newRow("user repository removed") << Change([this](SettingsDialog *) {
        view()->setCurrentItem(row(UserDefined, 0));
        QVERIFY(widget<QPushButton>("m_removeRepository")->isEnabled());
        widget<QPushButton>("m_removeRepository")->click();
    }) << Change([this](SettingsDialog *) { QCOMPARE(root(UserDefined)->childCount(), 0); });
    QTest::newRow("user password edited") << Change([this](SettingsDialog *) {
        row(UserDefined, 0)->setData(3, Qt::EditRole, QStringLiteral("other"));
    }) << Change([](SettingsDialog *) {});
    QTest::newRow("temporary-only flag") << Change([this](SettingsDialog *) {
        view()->setCurrentItem(root(Temporary));
        widget<QPushButton>("m_addRepository")->click();
        row(Temporary, 0)->setData(4, Qt::EditRole, QStringLiteral("http://127.0.0.1:1/temporary"));
        widget<QCheckBox>("m_useTmpRepositories")->click();
    }) << Change([](SettingsDialog *) {});
    QTest::newRow("system proxy") << Change([this](SettingsDialog *) {
        widget<QRadioButton>("m_systemProxySettings")->click();
    }) << Change([](SettingsDialog *) {});
    QTest::newRow("manual proxy port") << Change([this](SettingsDialog *) {
        widget<QSpinBox>("m_ftpProxyPort")->setValue(2122);
    }) << Change([](SettingsDialog *) {});
}

// One change, and the emitted value is what the dialog shows, group by group.
void tst_SettingsDialog::changesAreDetected()
{
    QFETCH(std::function<void(SettingsDialog *)>, change);
    QFETCH(std::function<void(SettingsDialog *)>, check);

    showRepositoriesTab();
    Emitted emitted(m_dialog.get());
    change(m_dialog.get());
    if (QTest::currentTestFailed())
        return;
    check(m_dialog.get());
    if (QTest::currentTestFailed())
        return;
    clickOk();
    QVERIFY(emitted.once());

    const Settings settings = emitted.settings();
    auto shown = [this](Root which) { return static_cast<RepositoryItem *>(root(which))->childRepositories(); };
    QCOMPARE(settings.defaultRepositories(), shown(Defaults));
    QCOMPARE(settings.temporaryRepositories(), shown(Temporary));
    QCOMPARE(settings.userRepositories(), shown(UserDefined));
    QCOMPARE(settings.useTemporaryRepositoriesOnly(), widget<QCheckBox>("m_useTmpRepositories")->isChecked());
    QCOMPARE(settings.httpProxy() == QNetworkProxy(), settings.proxyType() != Settings::UserDefinedProxy);
    if (settings.proxyType() == Settings::UserDefinedProxy) {
        QCOMPARE(settings.ftpProxy().port(), quint16(widget<QSpinBox>("m_ftpProxyPort")->value()));
        QCOMPARE(settings.httpProxy().user(), QStringLiteral("pat"));
        QCOMPARE(settings.httpProxy().type(), QNetworkProxy::HttpProxy);
    }
    // The dialog itself changes nothing in the core.
    QCOMPARE(m_core->settings().userRepositories().size(), 1);
    QCOMPARE(m_core->settings().proxyType(), Settings::UserDefinedProxy);
    QVERIFY(m_core->settings().defaultRepositories().values().first().isEnabled());
}

void tst_SettingsDialog::manualToNoProxyDropsTheProxies()
{
    Emitted emitted(m_dialog.get());
    widget<QRadioButton>("m_noProxySettings")->click();
    clickOk();
    QVERIFY(emitted.once());
    QCOMPARE(emitted.settings().proxyType(), Settings::NoProxy);
    QCOMPARE(emitted.settings().httpProxy(), QNetworkProxy());
    QCOMPARE(emitted.settings().ftpProxy(), QNetworkProxy());
}

void tst_SettingsDialog::defaultRowsCanOnlyBeUnchecked()
{
    RepositoryItem *defaults = row(Defaults, 0);
    view()->setCurrentItem(defaults);
    QVERIFY(!widget<QPushButton>("m_removeRepository")->isEnabled());
    QVERIFY(!widget<QPushButton>("m_addRepository")->isEnabled());
    QVERIFY(widget<QPushButton>("m_testRepository")->isEnabled());
    QVERIFY(!(defaults->flags() & Qt::ItemIsEditable));
    QVERIFY(defaults->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(defaults->data(0, Qt::UserRole).toBool(), true);
    QVERIFY(row(UserDefined, 0)->flags() & Qt::ItemIsEditable);
    QCOMPARE(row(UserDefined, 0)->data(0, Qt::UserRole).toBool(), false);

    // A double click on the address opens no editor.
    showRepositoriesTab();
    const QModelIndex address = view()->model()->index(0, 4, view()->model()->index(Defaults, 0));
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    view()->edit(address);
    QVERIFY(!view()->viewport()->findChild<QLineEdit *>());

    // Roots are neither removed nor tested.
    view()->setCurrentItem(root(UserDefined));
    QVERIFY(!widget<QPushButton>("m_removeRepository")->isEnabled());
    QVERIFY(!widget<QPushButton>("m_testRepository")->isEnabled());
    QVERIFY(widget<QPushButton>("m_addRepository")->isEnabled());
    QCOMPARE(view()->topLevelItemCount(), 3);
}

void tst_SettingsDialog::addingUnderTheTemporaryRootEnablesTemporaryOnly()
{
    showRepositoriesTab();
    auto tmpOnly = widget<QCheckBox>("m_useTmpRepositories");
    QVERIFY(!tmpOnly->isEnabled());
    view()->setCurrentItem(root(Temporary));
    QVERIFY(widget<QPushButton>("m_addRepository")->isEnabled());
    widget<QPushButton>("m_addRepository")->click();
    QCOMPARE(root(Temporary)->childCount(), 1);
    QVERIFY(tmpOnly->isEnabled());
    QVERIFY(!tmpOnly->isChecked());

    // A second row goes before the current one.
    RepositoryItem *first = row(Temporary, 0);
    QCOMPARE(view()->currentItem(), first);
    auto editor = view()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!view()->viewport()->findChild<QLineEdit *>(), 2000);
    QVERIFY(first->storedRepository().isEnabled());
    QVERIFY(!first->storedRepository().isDefault());
    widget<QPushButton>("m_addRepository")->click();
    QCOMPARE(root(Temporary)->childCount(), 2);
    QCOMPARE(root(Temporary)->child(1), first);
}

void tst_SettingsDialog::removingTheLastTemporaryRepository()
{
    m_core->settings().setTemporaryRepositories({repository(QStringLiteral("http://127.0.0.1:1/tmp"), false)}, true);
    m_dialog = newDialog();
    auto tmpOnly = widget<QCheckBox>("m_useTmpRepositories");
    QVERIFY(tmpOnly->isChecked());
    QVERIFY(tmpOnly->isEnabled());
    QCOMPARE(view()->currentItem(), root(Temporary));
    QVERIFY(!(root(Defaults)->flags() & Qt::ItemIsEnabled));
    QVERIFY(!(root(UserDefined)->flags() & Qt::ItemIsEnabled));
    QVERIFY(row(UserDefined, 0)->isDisabled());

    view()->setCurrentItem(row(Temporary, 0));
    widget<QPushButton>("m_removeRepository")->click();
    QCOMPARE(root(Temporary)->childCount(), 0);
    QVERIFY(!tmpOnly->isChecked());
    QVERIFY(!tmpOnly->isEnabled());
    QVERIFY(root(Defaults)->flags() & Qt::ItemIsEnabled);
    QVERIFY(root(UserDefined)->flags() & Qt::ItemIsEnabled);
    QVERIFY(!row(UserDefined, 0)->isDisabled());

    Emitted emitted(m_dialog.get());
    clickOk();
    QVERIFY(emitted.once());
    QVERIFY(!emitted.settings().useTemporaryRepositoriesOnly());
    QVERIFY(emitted.settings().temporaryRepositories().isEmpty());
}

void tst_SettingsDialog::temporaryOnlyDisablesTheOtherGroups()
{
    showRepositoriesTab();
    view()->setCurrentItem(root(Temporary));
    widget<QPushButton>("m_addRepository")->click();
    auto tmpOnly = widget<QCheckBox>("m_useTmpRepositories");
    tmpOnly->click();
    QVERIFY(row(Defaults, 0)->isDisabled());
    QVERIFY(row(UserDefined, 0)->isDisabled());
    QVERIFY(!row(Temporary, 0)->isDisabled());
    tmpOnly->click();
    QVERIFY(!row(Defaults, 0)->isDisabled());
    QVERIFY(!row(UserDefined, 0)->isDisabled());
}

void tst_SettingsDialog::addressColumnTakesUserInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("bare host") << "example.com/repo" << QUrl(QStringLiteral("http://example.com/repo")) << "anna"
                               << "s3cret";
    QTest::newRow("full address") << "https://example.com/r" << QUrl(QStringLiteral("https://example.com/r"))
                                  << "anna" << "s3cret";
    QTest::newRow("login in the address") << "https://bob:hunter2@example.com/r"
                                          << QUrl(QStringLiteral("https://example.com/r")) << "bob" << "hunter2";
}

void tst_SettingsDialog::addressColumnTakesUserInput()
{
    QFETCH(QString, typed);
    QFETCH(QUrl, url);
    QFETCH(QString, user);
    QFETCH(QString, password);
    RepositoryItem *item = row(UserDefined, 0);
    item->setData(4, Qt::EditRole, typed);
    QCOMPARE(item->storedRepository().url(), url);
    QCOMPARE(item->storedRepository().username(), user);
    QCOMPARE(item->storedRepository().password(), password);
    QVERIFY(!item->text(4).contains(QStringLiteral("hunter2")));

    // A display-role write is only kept by the item.
    item->setData(2, Qt::DisplayRole, QStringLiteral("ignored"));
    QCOMPARE(item->storedRepository().username(), user);
}

void tst_SettingsDialog::repositoriesTabHiddenByConfiguration()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(FixtureInstaller::configXml(
        QStringLiteral("<RepositorySettingsPageVisible>false</RepositorySettingsPageVisible>\n")));
    file.close();
    m_core->settings() = Settings::readConfigFile(path, dir.path(), Settings::StrictParseMode);
    QVERIFY(!m_core->settings().repositorySettingsPageVisible());

    m_dialog = newDialog();
    m_dialog->show();
    auto tabs = widget<QTabWidget>("tabWidget");
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Network"));
    QWidget *repositories = widget<QWidget>("m_repositories");
    QVERIFY(repositories);
    QCOMPARE(repositories->parentWidget(), m_dialog.get());
    QVERIFY(!repositories->isVisible());
}

void tst_SettingsDialog::passwordsHiddenUntilShown()
{
    showRepositoriesTab();
    auto delegate = qobject_cast<QStyledItemDelegate *>(view()->itemDelegateForColumn(3));
    QVERIFY(delegate);
    const QString circles(6, QChar(0x25CF));
    QCOMPARE(delegate->displayText(row(UserDefined, 0)->data(3, Qt::DisplayRole), QLocale()), circles);
    QCOMPARE(widget<QPushButton>("m_showPasswords")->text(), QStringLiteral("Show Passwords"));

    // The user name and address columns show their text.
    QCOMPARE(view()->itemDelegateForColumn(2), nullptr);
    QCOMPARE(view()->itemDelegateForColumn(4), nullptr);

    view()->editItem(row(UserDefined, 0), 3);
    auto editor = view()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->echoMode(), QLineEdit::Password);
    QCOMPARE(editor->text(), QStringLiteral("s3cret"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!view()->viewport()->findChild<QLineEdit *>(), 2000);
    QCOMPARE(row(UserDefined, 0)->storedRepository().password(), QStringLiteral("s3cret"));

    widget<QPushButton>("m_showPasswords")->click();
    QCOMPARE(delegate->displayText(QStringLiteral("s3cret"), QLocale()), QStringLiteral("s3cret"));
    QCOMPARE(widget<QPushButton>("m_showPasswords")->text(), QStringLiteral("Hide Passwords"));
    view()->editItem(row(UserDefined, 0), 3);
    editor = view()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->echoMode(), QLineEdit::Normal);

    widget<QPushButton>("m_showPasswords")->click();
    QCOMPARE(delegate->displayText(QStringLiteral("abc"), QLocale()), QString(3, QChar(0x25CF)));
    QCOMPARE(widget<QPushButton>("m_showPasswords")->text(), QStringLiteral("Show Passwords"));

    // The label and use columns have no editor at all.
    QVERIFY(view()->itemDelegateForColumn(0));
    QVERIFY(!view()->itemDelegateForColumn(1)->createEditor(view()->viewport(), QStyleOptionViewItem(),
                                                            QModelIndex()));
}

// The test downloads through the core's proxy choice: none, for the local server.
void tst_SettingsDialog::useNoProxy()
{
    m_core->settings().setProxyType(Settings::NoProxy);
    m_core->networkSettingsChanged();
    m_dialog = newDialog();
    m_dialog->show();
    showRepositoriesTab();
}

void tst_SettingsDialog::testGoodRepository()
{
    useNoProxy();
    RepositoryItem *item = row(UserDefined, 0);
    item->setData(4, Qt::EditRole, m_http.url(QStringLiteral("/repo")).toString());
    view()->setCurrentItem(item);

    DialogAnswerer answerer;
    widget<QPushButton>("m_testRepository")->click();
    QVERIFY2(answerer.dialogsSeen() == 0, qPrintable(answerer.texts().join(QLatin1Char('\n'))));
    QVERIFY(item->storedRepository().isEnabled());
    QCOMPARE(m_http.requestsFor(QStringLiteral("/repo/Updates.xml")).size(), 1);
    QVERIFY(widget<QTabWidget>("tabWidget")->isEnabled());
    QVERIFY(widget<QDialogButtonBox>("buttonBox")->isEnabled());
}

void tst_SettingsDialog::testBadRepository_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("enabledAfter");
    QTest::newRow("disable it") << int(QMessageBox::Yes) << false;
    QTest::newRow("keep it") << int(QMessageBox::No) << true;
}

// The question is the dialog's own box, answered here as a user would.
void tst_SettingsDialog::testBadRepository()
{
    QFETCH(int, answer);
    QFETCH(bool, enabledAfter);
    useNoProxy();

    RepositoryItem *item = row(UserDefined, 0);
    // A login written into the stored address, as an older file may hold it.
    Repository broken = item->storedRepository();
    QUrl url = m_http.url(QStringLiteral("/missing"));
    url.setUserInfo(QStringLiteral("anna:t0psecret"));
    broken.setUrl(url);
    item->setRepository(broken);
    view()->setCurrentItem(item);

    bool busyWhileAsking = false;
    QString details;
    QString informative;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    DialogAnswerer answerer;
    answerer.addAction([&](QWidget *dialog) {
        auto box = qobject_cast<QMessageBox *>(dialog);
        if (!box) {
            DialogAnswerer::reject()(dialog);
            return;
        }
        busyWhileAsking = !widget<QTabWidget>("tabWidget")->isEnabled()
            && !widget<QDialogButtonBox>("buttonBox")->isEnabled();
        details = box->detailedText();
        informative = box->informativeText();
        defaultButton = box->standardButton(box->defaultButton());
        box->button(QMessageBox::StandardButton(answer))->click();
    });
    widget<QPushButton>("m_testRepository")->click();

    QCOMPARE(answerer.dialogsSeen(), 1);
    QVERIFY2(answerer.texts().value(0).contains(QStringLiteral("There was an error testing this repository.")),
             qPrintable(answerer.texts().value(0)));
    QCOMPARE(informative, QStringLiteral("Do you want to disable the tested repository?"));
    QCOMPARE(defaultButton, QMessageBox::Yes);
    QVERIFY(busyWhileAsking);
    QVERIFY(!details.isEmpty());
    QVERIFY2(!details.contains(QStringLiteral("t0psecret")), qPrintable(details));
    QCOMPARE(item->storedRepository().isEnabled(), enabledAfter);
    QCOMPARE(item->checkState(1), enabledAfter ? Qt::Checked : Qt::Unchecked);
    QVERIFY(widget<QTabWidget>("tabWidget")->isEnabled());
    QVERIFY(widget<QDialogButtonBox>("buttonBox")->isEnabled());
}

void tst_SettingsDialog::grabBothTabs()
{
    auto tabs = widget<QTabWidget>("tabWidget");
    const QStringList names = {QStringLiteral("network"), QStringLiteral("repositories")};
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        QWidget *tab = tabs->currentWidget();
        QVERIFY(tab->isVisible());
        const QSize saved = savePageGrab(m_dialog.get(), QStringLiteral("settingsdialog-") + names.at(index));
        QCOMPARE(saved, m_dialog->size());
    }
}

QTEST_MAIN(tst_SettingsDialog)

#include "tst_settingsdialog.moc"
