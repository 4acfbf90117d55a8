/*
 * Builds the page with a path field and a browse button, and carries the path between that field
 * and the core. initializePage() fills the field from the core's value or from a proposed default,
 * and leaving() writes the text back. In between, the line edit alone holds the choice, so the
 * checks read it through targetDir(). The folder checks at the end are shared with the derived
 * page, which has its own validatePage().
 */
#include "targetdirectorypage.h"

#include "settings.h"

#include "messageboxhandler.h"
#include "packagemanagercore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Vireo {

TargetDirectoryPage::TargetDirectoryPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , m_lineEdit(new QLineEdit(this))
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("TargetDirectoryPage"));
    setTitle(tr("Installation Folder"));

    auto *layout = new QVBoxLayout(this);
    auto *msgLabel = new QLabel(tr("Please specify the folder where %1 will be installed.").arg(productName()), this);
    msgLabel->setWordWrap(true);
    // The derived page looks this label up by its object name to place its own label, so the two
    // strings must match.
    msgLabel->setObjectName(QStringLiteral("MessageLabel"));
    layout->addWidget(msgLabel);

    auto *row = new QHBoxLayout;
    m_lineEdit->setObjectName(QStringLiteral("TargetDirectoryLineEdit"));
    // Each edit makes the wizard ask isComplete() again, which updates its buttons.
    connect(m_lineEdit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    row->addWidget(m_lineEdit);

    auto *browseButton = new QPushButton(this);
    browseButton->setObjectName(QStringLiteral("BrowseDirectoryButton"));
    //: browse file system to choose a file
    browseButton->setShortcut(QKeySequence(tr("Alt+R")));
    browseButton->setText(tr("B&rowse..."));
    connect(browseButton, &QAbstractButton::clicked, this, &TargetDirectoryPage::dirRequested);
    row->addWidget(browseButton);
    layout->addLayout(row);
}

QString TargetDirectoryPage::targetDir() const
{
    return m_lineEdit->text();
}

void TargetDirectoryPage::setTargetDir(const QString &dirName)
{
    m_lineEdit->setText(dirName);
}

// Joins the home folder and the product name without its spaces: "/home/ann" and "My App" give
// "/home/ann/MyApp". With the home folder "/home/ann lee" the result is "/MyApp".
QString TargetDirectoryPage::defaultTargetDir(const QString &homePath, const QString &productName)
{
    QString base = homePath + QLatin1Char('/');
    // A space in the home folder would break many tools' paths: start at the
    // root instead.
    if (base.contains(QLatin1Char(' ')))
        base = QDir::rootPath();
    return base + QString(productName).remove(QLatin1Char(' '));
}

void TargetDirectoryPage::initializePage()
{
    QString target = packageManagerCore()->value(QStringLiteral("TargetDir"));
    if (target.isEmpty())
        target = defaultTargetDir(QDir::homePath(), productName());
    // A relative value from the core is resolved against the current working directory, so the
    // field shows a full path.
    m_lineEdit->setText(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()));
    PackageManagerPage::initializePage();
}

void TargetDirectoryPage::dirRequested()
{
    const QString newDirName = QFileDialog::getExistingDirectory(this, tr("Select Installation Folder"),
        targetDir(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string; the field then keeps its text.
    if (newDirName.isEmpty() || newDirName == targetDir())
        return;
    m_lineEdit->setText(QDir::toNativeSeparators(newDirName));
}

void TargetDirectoryPage::targetDirSelected()
{
}

void TargetDirectoryPage::leaving()
{
    packageManagerCore()->setValue(QStringLiteral("TargetDir"), targetDir());
}

// An unset value, "0" and "false" in any letter case mean no; other text means yes, so "FALSE" is
// no but "no" is yes.
bool TargetDirectoryPage::removesTargetDir() const
{
    const QString value = packageManagerCore()->value(QStringLiteral("RemoveTargetDir"));
    return !value.isEmpty() && value != QLatin1String("0")
        && value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// A path that does not exist lists no entries either, so callers check isDir() first.
bool TargetDirectoryPage::isEmptyDirectory(const QString &path) const
{
    // Hidden entries count: they are the user's files too.
    QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // With an uninstaller named "tool", a folder holding just "tool.lock" still counts as empty.
    // The match is on the exact name.
    entries.removeAll(packageManagerCore()->settings().uninstallerName() + QLatin1String(".lock"));
    return entries.isEmpty();
}

bool TargetDirectoryPage::isSameDirectory(const QString &path, const QString &other)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; without the first test two
    // missing folders would count as the same. "/usr/.." and "/" compare equal.
    return !canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath();
}

bool TargetDirectoryPage::validatePage()
{
    const QString target = targetDir();
    if (target.isEmpty()) {
        MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(),
            QStringLiteral("EmptyTargetDirectoryMessage"), tr("Error"),
            tr("The install directory cannot be empty, please specify a valid folder."), QMessageBox::Ok,
            QMessageBox::NoButton);
        return false;
    }

    const QFileInfo info(target);
    if (info.isDir() && isEmptyDirectory(target))
        return true;

    if (info.isDir() && info.isReadable()) {
        // Checked before removesTargetDir(), so the root folder is refused here whatever that
        // setting says.
        if (isSameDirectory(target, QDir::rootPath())) {
            MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(),
                QStringLiteral("ForbiddenTargetDirectoryMessage"), tr("Error"),
                tr("As the install directory is completely deleted on uninstall, installing in %1 is forbidden.")
                    .arg(QDir::rootPath()),
                QMessageBox::Ok, QMessageBox::NoButton);
            return false;
        }
        if (!removesTargetDir())
            return true;
        // Yes lets the wizard go on. The default is NoButton, so without a graphical application
        // the answer is not Yes and the page stays.
        return MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(),
                   QStringLiteral("OverwriteTargetDirectoryMessage"), tr("Warning"),
                   tr("You have selected an existing, non-empty folder for installation. Note that uninstalling "
                      "this application removes only what the installation wrote there: the folder and the files "
                      "that were in it before stay. It is not advisable to install into this folder as installation "
                      "might fail. Do you want to continue?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes;
    }
    return true;
}

} // namespace Vireo
