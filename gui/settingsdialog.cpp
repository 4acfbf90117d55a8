/*
 * Builds a tabbed form for proxies and package repositories from the core's settings, and turns
 * the edited form back into a new Settings object. The constructor creates the widgets, fills the
 * repository tree, loads the proxies and then connects the slots, because the later steps use what
 * the earlier ones made. Each row holds its own Repository, so editing and testing change the rows
 * while the core's settings stay as they are. The three group roots are found by their position in
 * m_rootItems: 0 for default, 1 for temporary and 2 for user defined repositories. accept()
 * collects the rows under these roots, compares them with the core's settings and emits the
 * result.
 */
#include "settingsdialog.h"

#include "loggableurl.h"
#include "packagemanagercore.h"
#include "settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Vireo;

namespace {

// The values are the tree's column numbers, so they must follow the order of the header labels set
// in buildRepositoryTree(): UrlColumn is 4, the fifth label.
enum Column {
    LabelColumn = 0,
    UseColumn = 1,
    UsernameColumn = 2,
    PasswordColumn = 3,
    UrlColumn = 4
};

const QChar BlackCircle(0x25CF);

// Display and edit text are answered alike, so a cell's editor opens with the stored value even
// where the delegate paints circles.
bool isTextRole(int role)
{
    return role == Qt::DisplayRole || role == Qt::EditRole;
}

// Scripts and tests find the dialog's widgets by these names.
template<typename Widget, typename... Arguments>
Widget *named(const QString &name, Arguments &&...arguments)
{
    // The arguments go straight to the widget's constructor, and a parent among them owns the
    // result. A widget made without a parent has to be put into a tab or layout that adopts it.
    auto widget = new Widget(std::forward<Arguments>(arguments)...);
    widget->setObjectName(name);
    return widget;
}

} // namespace

// -- RepositoryItem

RepositoryItem::RepositoryItem(const QString &label)
    : QTreeWidgetItem(Type)
    , m_repository(QUrl(), true)
{
    setText(LabelColumn, label);
}

RepositoryItem::RepositoryItem(const Repository &repository)
    : QTreeWidgetItem(Type)
    , m_repository(repository)
{
    // Tree items are not editable unless flagged, so default repositories and group roots never
    // open an editor. The check box does not depend on this flag and can be switched on default
    // rows too.
    if (!repository.isDefault())
        setFlags(flags() | Qt::ItemIsEditable);
}

// Swapping the repository bypasses setData(), so the view has to be told explicitly that the row's
// texts and check mark may have changed.
void RepositoryItem::setRepository(const Repository &repository)
{
    m_repository = repository;
    emitDataChanged();
}

// Answers from m_repository instead of the values stored in the base item, so the row cannot show
// something other than what storedRepository() returns. Roles and columns not handled here fall
// through to the base class.
QVariant RepositoryItem::data(int column, int role) const
{
    if (isTextRole(role)) {
        switch (column) {
        case LabelColumn: {
            const QString text = QTreeWidgetItem::data(column, role).toString();
            return text.isEmpty() ? QStringLiteral(" ") : text;
        }
        case UsernameColumn:
            return m_repository.username();
        case PasswordColumn:
            // This is the password in clear text. Hiding it is left to the PasswordDelegate set on
            // this column, so another view or delegate on the same data would show it.
            return m_repository.password();
        case UrlColumn:
            return m_repository.displayName();
        default:
            break;
        }
    } else if (role == Qt::CheckStateRole) {
        if (column == UseColumn)
            return m_repository.isEnabled() ? Qt::Checked : Qt::Unchecked;
    } else if (role == Qt::ToolTipRole) {
        switch (column) {
        case UseColumn:
            return tr("Check this to use repository during fetch.");
        case UsernameColumn:
            return tr("Add the username to authenticate on the server.");
        case PasswordColumn:
            return tr("Add the password to authenticate on the server.");
        case UrlColumn:
            return tr("The servers URL that contains a valid repository.");
        default:
            return QVariant();
        }
    } else if (role == Qt::UserRole) {
        // currentRepositoryChanged() reads this flag to decide whether the row may be removed.
        if (column == LabelColumn)
            return m_repository.isDefault();
    }
    return QTreeWidgetItem::data(column, role);
}

// Writes the change into m_repository first and then passes it to the base class, which stores the
// value and signals the change to the view. By the time the view asks data() again, the repository
// is already up to date.
void RepositoryItem::setData(int column, int role, const QVariant &value)
{
    if (role == Qt::EditRole) {
        switch (column) {
        case UsernameColumn:
            m_repository.setUsername(value.toString());
            break;
        case PasswordColumn:
            m_repository.setPassword(value.toString());
            break;
        case UrlColumn: {
            // A login typed into the address goes to its own columns, where
            // the password is hidden, instead of staying in the address.
            const Repository typed = Repository::fromUserInput(value.toString());
            m_repository.setUrl(typed.url());
            // An address typed without a login leaves the two columns alone. If either part is
            // present both are taken over, so an address with a username but no password also
            // clears the old password.
            if (!typed.username().isEmpty() || !typed.password().isEmpty()) {
                m_repository.setUsername(typed.username());
                m_repository.setPassword(typed.password());
            }
            break;
        }
        default:
            break;
        }
    } else if (role == Qt::CheckStateRole && column == UseColumn) {
        m_repository.setEnabled(value.toInt() == Qt::Checked);
    }
    QTreeWidgetItem::setData(column, role, value);
}

// Collects copies of the direct children's repositories. Being a set, the result drops the row
// order, and rows whose repositories compare equal become one entry.
QSet<Repository> RepositoryItem::childRepositories() const
{
    QSet<Repository> repositories;
    for (int i = 0; i < childCount(); ++i) {
        // The type check makes the cast valid: only RepositoryItem rows carry this type number
        // here.
        if (child(i)->type() == Type)
            repositories.insert(static_cast<RepositoryItem *>(child(i))->storedRepository());
    }
    return repositories;
}

// -- PasswordDelegate

PasswordDelegate::PasswordDelegate(QWidget *parent)
    : QStyledItemDelegate(parent)
{
}

// With passwords hidden, "abc" becomes three circles, so the length stays visible. With the
// default m_showPasswords of true the text passes unchanged, which is what the delegates on the
// label and use columns rely on.
QString PasswordDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    const QString text = QStyledItemDelegate::displayText(value, locale);
    return m_showPasswords ? text : QString(text.length(), BlackCircle);
}

QWidget *PasswordDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Without an editor the view cannot start text editing in this column. Check boxes are
    // switched without an editor and keep working.
    if (m_disabledEditor)
        return nullptr;
    auto editor = new QLineEdit(parent);
    // The echo mode is fixed when the editor is created, so an editor that is already open does
    // not follow a later switch of m_showPasswords.
    editor->setEchoMode(m_showPasswords ? QLineEdit::Normal : QLineEdit::Password);
    return editor;
}

// -- SettingsDialog

struct SettingsDialog::ProxyWidgets
{
    QLabel *proxyLabel = nullptr;
    QLineEdit *proxy = nullptr;
    QLabel *portLabel = nullptr;
    QSpinBox *port = nullptr;
    QCheckBox *needsAuth = nullptr;
    QWidget *authWidget = nullptr;
    QLabel *userLabel = nullptr;
    QLineEdit *user = nullptr;
    QLabel *passLabel = nullptr;
    QLineEdit *pass = nullptr;

    void display(const QNetworkProxy &value)
    {
        proxy->setText(value.hostName());
        port->setValue(value.port());
        user->setText(value.user());
        pass->setText(value.password());
        // The box is derived from the login itself: it is checked if a username or a password is
        // present. Changing it fires toggled(), which enables or disables the login fields.
        needsAuth->setChecked(!value.user().isEmpty() || !value.password().isEmpty());
    }

    // Both the HTTP and the FTP group produce a proxy of type HttpProxy. The cast to quint16 loses
    // nothing because the spin box is limited to 0 to 65535.
    QNetworkProxy value() const
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, proxy->text(), quint16(port->value()), user->text(),
                             pass->text());
    }
};

// Holds plain pointers into the widget tree. Qt's parents own the widgets, so destroying the form
// deletes none of them, and the pointers are null until buildForm() has run.
struct SettingsDialog::Form
{
    QTabWidget *tabWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    QWidget *network = nullptr;
    QRadioButton *noProxySettings = nullptr;
    QRadioButton *systemProxySettings = nullptr;
    QRadioButton *manualProxySettings = nullptr;
    ProxyWidgets http;
    ProxyWidgets ftp;

    QWidget *repositories = nullptr;
    QTreeWidget *repositoriesView = nullptr;
    QCheckBox *useTmpRepositories = nullptr;
    QPushButton *addRepository = nullptr;
    QPushButton *removeRepository = nullptr;
    QPushButton *testRepository = nullptr;
    QPushButton *showPasswords = nullptr;
};

SettingsDialog::SettingsDialog(PackageManagerCore *core, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Form)
    , m_core(core)
{
    buildForm();
    buildRepositoryTree();

    const Settings &settings = m_core->settings();
    switch (settings.proxyType()) {
    case Settings::SystemProxy:
        m_ui->systemProxySettings->setChecked(true);
        break;
    case Settings::UserDefinedProxy:
        // Checking this button fires toggled(), which enables the proxy fields connected in
        // buildProxyWidgets(). They start disabled, so for the other two choices nothing more is
        // needed.
        m_ui->manualProxySettings->setChecked(true);
        break;
    default:
        m_ui->noProxySettings->setChecked(true);
        break;
    }
    m_ui->ftp.display(settings.ftpProxy());
    m_ui->http.display(settings.httpProxy());

    connect(m_ui->addRepository, &QPushButton::clicked, this, &SettingsDialog::addRepository);
    connect(m_ui->showPasswords, &QPushButton::clicked, this, &SettingsDialog::updatePasswords);
    connect(m_ui->removeRepository, &QPushButton::clicked, this, &SettingsDialog::removeRepository);
    // clicked() is emitted for the user's clicks but not for setChecked(). Code that changes the
    // box therefore has to call useTmpRepositoriesOnly() itself, as is done below and in
    // removeRepository().
    connect(m_ui->useTmpRepositories, &QCheckBox::clicked, this, &SettingsDialog::useTmpRepositoriesOnly);
    connect(m_ui->repositoriesView, &QTreeWidget::currentItemChanged, this,
            &SettingsDialog::currentRepositoryChanged);
    connect(m_ui->testRepository, &QPushButton::clicked, this, &SettingsDialog::testRepository);

    const bool tmpOnly = settings.useTemporaryRepositoriesOnly();
    useTmpRepositoriesOnly(tmpOnly);
    m_ui->useTmpRepositories->setChecked(tmpOnly);
    m_ui->useTmpRepositories->setEnabled(tmpOnly);
    // This has to come after the connections: the change of the current item runs
    // currentRepositoryChanged(), which gives the Add, Remove and Test buttons their first state.
    // With temporary repositories only, the default group is disabled, so the temporary group is
    // selected instead.
    m_ui->repositoriesView->setCurrentItem(tmpOnly ? m_rootItems.at(1) : m_rootItems.at(0));

    if (!settings.repositorySettingsPageVisible()) {
        m_ui->tabWidget->removeTab(m_ui->tabWidget->indexOf(m_ui->repositories));
        // Removing a tab does not delete its page, and accept() still reads the tree and the check
        // box on it. The dialog therefore takes the page over and keeps it hidden, so the
        // repositories survive an OK even when the user cannot see them.
        m_ui->repositories->setParent(this);
        m_ui->repositories->hide();
    }
}

// Defined here and not in the header because unique_ptr needs the complete Form type to delete it.
SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::buildForm()
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("Settings"));
    resize(491, 443);

    m_ui->tabWidget = named<QTabWidget>(QStringLiteral("tabWidget"), this);
    m_ui->tabWidget->addTab(buildNetworkTab(), tr("Network"));
    m_ui->tabWidget->addTab(buildRepositoriesTab(), tr("Repositories"));
    m_ui->tabWidget->setCurrentIndex(0);

    m_ui->buttonBox = named<QDialogButtonBox>(QStringLiteral("buttonBox"),
                                              QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_ui->tabWidget);
    layout->addWidget(m_ui->buttonBox);
}

QWidget *SettingsDialog::buildNetworkTab()
{
    auto tab = named<QWidget>(QStringLiteral("m_network"));
    m_ui->network = tab;

    // The three radio buttons share the tab as parent, which makes Qt treat them as one exclusive
    // group. Moving one to another parent would let two be checked at once.
    m_ui->noProxySettings = named<QRadioButton>(QStringLiteral("m_noProxySettings"), tr("No proxy"), tab);
    m_ui->systemProxySettings =
        named<QRadioButton>(QStringLiteral("m_systemProxySettings"), tr("System proxy settings"), tab);
    m_ui->manualProxySettings =
        named<QRadioButton>(QStringLiteral("m_manualProxySettings"), tr("Manual proxy configuration"), tab);
    m_ui->noProxySettings->setChecked(true);

    auto rootWidget = named<QWidget>(QStringLiteral("m_rootWidget"), tab);
    auto rootLayout = new QVBoxLayout(rootWidget);
    // buildProxyWidgets() connects to the manual proxy button, so that button must exist before
    // these two calls.
    rootLayout->addWidget(buildProxyWidgets(m_ui->http, QStringLiteral("http"), tr("HTTP proxy:"),
                                            tr("HTTP proxy requires authentication")));
    rootLayout->addWidget(buildProxyWidgets(m_ui->ftp, QStringLiteral("ftp"), tr("FTP proxy:"),
                                            tr("FTP proxy requires authentication")));

    auto layout = new QVBoxLayout(tab);
    layout->addWidget(m_ui->noProxySettings);
    layout->addWidget(m_ui->systemProxySettings);
    layout->addWidget(m_ui->manualProxySettings);
    layout->addWidget(rootWidget);
    layout->addStretch();
    return tab;
}

// Fills the given struct with one proxy's widgets and returns the group that holds them, still
// without a parent. The object names are built from the prefix: "http" gives "m_httpProxy",
// "m_httpProxyPort" and "m_httpAuthWidget".
QWidget *SettingsDialog::buildProxyWidgets(ProxyWidgets &widgets, const QString &prefix, const QString &proxyText,
                                           const QString &needsAuthText)
{
    auto group = new QWidget;
    const QString stem = QStringLiteral("m_") + prefix;
    widgets.proxyLabel = named<QLabel>(stem + QLatin1String("ProxyLabel"), proxyText, group);
    widgets.proxy = named<QLineEdit>(stem + QLatin1String("Proxy"), group);
    widgets.portLabel = named<QLabel>(stem + QLatin1String("ProxyPortLabel"), tr("Port:"), group);
    widgets.port = named<QSpinBox>(stem + QLatin1String("ProxyPort"), group);
    widgets.port->setRange(0, 65535);
    widgets.needsAuth = named<QCheckBox>(stem + QLatin1String("ProxyNeedsAuth"), needsAuthText, group);

    widgets.authWidget = named<QWidget>(stem + QLatin1String("AuthWidget"), group);
    widgets.userLabel = named<QLabel>(stem + QLatin1String("ProxyUserLabel"), tr("Username:"), widgets.authWidget);
    widgets.user = named<QLineEdit>(stem + QLatin1String("ProxyUser"), widgets.authWidget);
    widgets.passLabel = named<QLabel>(stem + QLatin1String("ProxyPassLabel"), tr("Password:"), widgets.authWidget);
    widgets.pass = named<QLineEdit>(stem + QLatin1String("ProxyPass"), widgets.authWidget);
    widgets.pass->setEchoMode(QLineEdit::Password);

    auto authLayout = new QGridLayout(widgets.authWidget);
    authLayout->addWidget(widgets.userLabel, 0, 0);
    authLayout->addWidget(widgets.user, 0, 1);
    authLayout->addWidget(widgets.passLabel, 1, 0);
    authLayout->addWidget(widgets.pass, 1, 1);

    auto hostRow = new QHBoxLayout;
    hostRow->addWidget(widgets.proxyLabel);
    hostRow->addWidget(widgets.proxy);
    hostRow->addWidget(widgets.portLabel);
    hostRow->addWidget(widgets.port);
    auto layout = new QVBoxLayout(group);
    layout->addLayout(hostRow);
    layout->addWidget(widgets.needsAuth);
    layout->addWidget(widgets.authWidget);

    const QList<QWidget *> manualOnly = {widgets.proxyLabel, widgets.proxy,     widgets.portLabel,
                                         widgets.port,       widgets.needsAuth, widgets.authWidget};
    // These follow the manual proxy button. Their initial state is set by hand because toggled()
    // fires only on a change, and the button starts unchecked.
    for (QWidget *widget : manualOnly) {
        widget->setEnabled(false);
        connect(m_ui->manualProxySettings, &QRadioButton::toggled, widget, &QWidget::setEnabled);
    }
    const QList<QWidget *> loginOnly = {widgets.userLabel, widgets.user, widgets.passLabel, widgets.pass};
    // These follow the authentication box, but they also sit inside authWidget, and Qt keeps the
    // children of a disabled widget disabled. So the login can be typed only when the manual
    // configuration is chosen and the box is checked.
    for (QWidget *widget : loginOnly) {
        widget->setEnabled(false);
        connect(widgets.needsAuth, &QCheckBox::toggled, widget, &QWidget::setEnabled);
    }
    return group;
}

QWidget *SettingsDialog::buildRepositoriesTab()
{
    auto tab = named<QWidget>(QStringLiteral("m_repositories"));
    m_ui->repositories = tab;

    auto authLabel = named<QLabel>(QStringLiteral("m_httpAuthLabel"),
                                   tr("Add Username and Password for authentication if needed."), tab);
    m_ui->repositoriesView = named<QTreeWidget>(QStringLiteral("m_repositoriesView"), tab);
    m_ui->useTmpRepositories =
        named<QCheckBox>(QStringLiteral("m_useTmpRepositories"), tr("Use temporary repositories only"), tab);
    m_ui->addRepository = named<QPushButton>(QStringLiteral("m_addRepository"), tr("Add"), tab);
    m_ui->removeRepository = named<QPushButton>(QStringLiteral("m_removeRepository"), tr("Remove"), tab);
    m_ui->testRepository = named<QPushButton>(QStringLiteral("m_testRepository"), tr("Test"), tab);
    m_ui->showPasswords = named<QPushButton>(QStringLiteral("m_showPasswords"), tr("Show Passwords"), tab);

    auto buttons = new QHBoxLayout;
    buttons->addWidget(m_ui->addRepository);
    buttons->addWidget(m_ui->removeRepository);
    buttons->addWidget(m_ui->testRepository);
    buttons->addStretch();
    buttons->addWidget(m_ui->showPasswords);

    auto layout = new QVBoxLayout(tab);
    layout->addWidget(authLabel);
    layout->addWidget(m_ui->repositoriesView);
    layout->addWidget(m_ui->useTmpRepositories);
    layout->addLayout(buttons);
    return tab;
}

// Creates the three groups and their rows, then sizes the columns and installs the delegates. It
// needs the view made by buildRepositoriesTab().
void SettingsDialog::buildRepositoryTree()
{
    QTreeWidget *view = m_ui->repositoriesView;
    view->header()->setVisible(true);
    view->setHeaderLabels({QString(), tr("Use"), tr("Username"), tr("Password"), tr("Repository")});

    // The order is fixed: other methods pick the groups by index, and accept() casts these entries
    // to RepositoryItem, so nothing else may be put in this list.
    m_rootItems = {new RepositoryItem(tr("Default repositories")), new RepositoryItem(tr("Temporary repositories")),
                   new RepositoryItem(tr("User defined repositories"))};
    // The roots must be in the view before rows are added, because addRepositoryRows() sets the
    // column span, which an item can do only through its view.
    view->addTopLevelItems(m_rootItems);

    const Settings &settings = m_core->settings();
    addRepositoryRows(m_rootItems.at(2), settings.userRepositories());
    addRepositoryRows(m_rootItems.at(0), settings.defaultRepositories());
    addRepositoryRows(m_rootItems.at(1), settings.temporaryRepositories());

    // Expanding comes first so that the child rows count when the column widths are measured.
    view->expandAll();
    for (int column = 0; column < view->columnCount(); ++column)
        view->resizeColumnToContents(column);
    view->header()->setSectionResizeMode(LabelColumn, QHeaderView::Fixed);
    view->header()->setSectionResizeMode(UseColumn, QHeaderView::Fixed);
    view->header()->setMinimumSectionSize(view->columnWidth(UseColumn));

    // The label and use columns only show what they hold: typing edits nothing there.
    view->setItemDelegateForColumn(LabelColumn, new PasswordDelegate(view));
    view->setItemDelegateForColumn(UseColumn, new PasswordDelegate(view));
    // The view does not own delegates set for a column. Passing it as the parent is what gets them
    // deleted with it. This one is kept in m_delegate because updatePasswords() switches it later.
    m_delegate = new PasswordDelegate(view);
    m_delegate->showPasswords(false);
    m_delegate->disableEditing(false);
    view->setItemDelegateForColumn(PasswordColumn, m_delegate);
}

void SettingsDialog::addRepositoryRows(QTreeWidgetItem *root, const QSet<Repository> &repositories)
{
    root->setFirstColumnSpanned(true);
    for (const Repository &repository : repositories)
        root->addChild(new RepositoryItem(repository));
}

bool SettingsDialog::isRootItem(const QTreeWidgetItem *item) const
{
    // The list holds non-const pointers, so the const has to be cast away for the comparison. The
    // item is not modified.
    return m_rootItems.contains(const_cast<QTreeWidgetItem *>(item));
}

// Sets the three buttons for the selected row. A root cannot be tested, a default repository
// cannot be removed, and nothing can be added to the default group. addRepository() does not check
// that last rule itself and relies on the disabled button.
void SettingsDialog::currentRepositoryChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (!current)
        return;
    m_ui->testRepository->setEnabled(!isRootItem(current));
    m_ui->removeRepository->setEnabled(!current->data(LabelColumn, Qt::UserRole).toBool());
    QTreeWidgetItem *defaults = m_rootItems.at(0);
    m_ui->addRepository->setEnabled(current != defaults && current->parent() != defaults);
}

// Inserts an empty, enabled repository and opens its address for editing. With a root selected it
// becomes the group's first row; with a row selected it takes that row's place. If the row at
// index 2 is current, the new one gets index 2 and the old one moves to 3.
void SettingsDialog::addRepository()
{
    QTreeWidgetItem *current = m_ui->repositoriesView->currentItem();
    if (!current)
        return;
    QTreeWidgetItem *target = current;
    int position = 0;
    if (!isRootItem(current)) {
        target = current->parent();
        position = target->indexOfChild(current);
    }

    Repository repository(QUrl(), false);
    repository.setEnabled(true);
    auto item = new RepositoryItem(repository);
    target->insertChild(position, item);
    m_ui->repositoriesView->setCurrentItem(item);
    m_ui->repositoriesView->scrollToItem(item);
    m_ui->repositoriesView->editItem(item, UrlColumn);

    // The box can be used once the temporary group has a row; the insertion above has just
    // provided one.
    if (target == m_rootItems.at(1))
        m_ui->useTmpRepositories->setEnabled(target->childCount() > 0);
}

void SettingsDialog::removeRepository()
{
    QTreeWidgetItem *current = m_ui->repositoriesView->currentItem();
    if (!current || isRootItem(current) || !current->parent())
        return;
    QTreeWidgetItem *parent = current->parent();
    // takeChild() only detaches the row and leaves its ownership to the caller, hence the delete.
    // The parent was fetched beforehand because current is gone after this line.
    delete parent->takeChild(parent->indexOfChild(current));

    // With the last temporary row gone, the restriction has nothing left to apply to. The other
    // groups are enabled again before the box is cleared and locked; otherwise they would stay
    // disabled with no way for the user to change that.
    if (parent == m_rootItems.at(1) && parent->childCount() == 0) {
        useTmpRepositoriesOnly(false);
        m_ui->useTmpRepositories->setChecked(false);
        m_ui->useTmpRepositories->setEnabled(false);
    }
}

// Enables or disables the default and user defined groups; Qt passes a disabled state on to an
// item's children. The rows stay in the tree, so accept() still saves them, and only the flag of
// the box tells that they are not to be used.
void SettingsDialog::useTmpRepositoriesOnly(bool use)
{
    for (QTreeWidgetItem *root : {m_rootItems.at(0), m_rootItems.at(2)}) {
        if (use)
            root->setFlags(root->flags() & ~Qt::ItemIsEnabled);
        else
            root->setFlags(root->flags() | Qt::ItemIsEnabled);
    }
}

void SettingsDialog::updatePasswords()
{
    m_showPasswords = !m_showPasswords;
    m_delegate->showPasswords(m_showPasswords);
    m_ui->showPasswords->setText(m_showPasswords ? tr("Hide Passwords") : tr("Show Passwords"));
    // The switch changes how the text is painted and not the data, so no change signal reaches the
    // view and the repaint has to be requested.
    m_ui->repositoriesView->viewport()->update();
}

// Tests the current row's repository and waits for the result before going on. On an error the
// user is asked whether to switch the repository off.
void SettingsDialog::testRepository()
{
    QTreeWidgetItem *current = m_ui->repositoriesView->currentItem();
    if (!current || isRootItem(current) || current->type() != RepositoryItem::Type)
        return;
    auto item = static_cast<RepositoryItem *>(current);

    // The row is used again after the wait and after the message box, so the user must not be able
    // to remove it or close the dialog with the buttons meanwhile. Both widgets have to be enabled
    // again at the end, whatever the result.
    m_ui->tabWidget->setEnabled(false);
    m_ui->buttonBox->setEnabled(false);

    m_testRepository.setRepository(item->storedRepository());
    m_testRepository.start();
    m_testRepository.waitForFinished();
    // The row takes over the repository as the job holds it after the run. This replaces the whole
    // object, so it must come before the check box change below, which would otherwise be
    // overwritten.
    item->setRepository(m_testRepository.repository());

    if (m_testRepository.error() > WrenJob::NoError) {
        QMessageBox box(this);
        box.setIcon(QMessageBox::Question);
        box.setWindowModality(Qt::WindowModal);
        box.setText(tr("There was an error testing this repository."));
        box.setInformativeText(tr("Do you want to disable the tested repository?"));
        // The job's text may name the address as typed, login and all.
        box.setDetailedText(loggableText(m_testRepository.errorString()));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        if (box.exec() == QMessageBox::Yes)
            item->setData(UseColumn, Qt::CheckStateRole, Qt::Unchecked);
    }

    m_ui->tabWidget->setEnabled(true);
    m_ui->buttonBox->setEnabled(true);
}

// Starts from an empty Settings object and fills in the repositories and proxies from the form.
// Each part is compared with the core's value as it is set, and one difference is enough to make
// changed true.
void SettingsDialog::accept()
{
    Settings newSettings;
    const Settings &settings = m_core->settings();

    newSettings.setDefaultRepositories(static_cast<RepositoryItem *>(m_rootItems.at(0))->childRepositories());
    bool changed = newSettings.defaultRepositories() != settings.defaultRepositories();

    newSettings.setTemporaryRepositories(static_cast<RepositoryItem *>(m_rootItems.at(1))->childRepositories(),
                                         m_ui->useTmpRepositories->isChecked());
    changed |= newSettings.temporaryRepositories() != settings.temporaryRepositories();
    changed |= newSettings.useTemporaryRepositoriesOnly() != settings.useTemporaryRepositoriesOnly();

    newSettings.setUserRepositories(static_cast<RepositoryItem *>(m_rootItems.at(2))->childRepositories());
    changed |= newSettings.userRepositories() != settings.userRepositories();

    // No proxy is the fallback, so only the other two buttons need checking.
    Settings::ProxyType proxyType = Settings::NoProxy;
    if (m_ui->systemProxySettings->isChecked())
        proxyType = Settings::SystemProxy;
    else if (m_ui->manualProxySettings->isChecked())
        proxyType = Settings::UserDefinedProxy;
    newSettings.setProxyType(proxyType);
    changed |= proxyType != settings.proxyType();

    // The proxy fields count only with the manual configuration. If a host is edited and the user
    // then returns to "No proxy", which was already in force, the edit is not seen as a change.
    if (proxyType == Settings::UserDefinedProxy) {
        newSettings.setFtpProxy(m_ui->ftp.value());
        changed |= newSettings.ftpProxy() != settings.ftpProxy();
        newSettings.setHttpProxy(m_ui->http.value());
        changed |= newSettings.httpProxy() != settings.httpProxy();
    }

    // The signal goes out before the dialog closes, so directly connected receivers have handled
    // the new settings by the time exec() returns. Cancel goes through reject() and emits nothing.
    if (changed)
        emit networkSettingsChanged(newSettings);
    QDialog::accept();
}
