/*
 * Lets the user choose the Start Menu folder for the program's shortcuts, by typing a name or by
 * picking an existing folder. The constructor lists the folders, fills the line edit and stores
 * DesktopDir in the core. Picking a folder rewrites the line edit, and leaving() joins its text to
 * the base path and stores the result as StartMenuDir.
 */
#include "startmenudirectorypage.h"

#include "desktopfolders.h"
#include "packagemanagercore.h"

#include <QDebug>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace Vireo {

StartMenuDirectoryPage::StartMenuDirectoryPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("StartMenuDirectoryPage"));
    setTitle(tr("Start Menu shortcuts"));
    setSubTitle(tr("Select the Start Menu in which you would like to create the program's shortcuts. You can "
                   "also enter a name to create a new folder."));

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("LineEdit"));
    const QString startMenuDir = core->value(QStringLiteral("StartMenuDir"));
    m_lineEdit->setText(startMenuDir.isEmpty() ? productName() : startMenuDir);

    m_startMenuPath = Platform::userProgramsFolder();
    core->setValue(QStringLiteral("DesktopDir"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    QStringList folders = QDir(m_startMenuPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);

    // For all users the base path is replaced but the folder list is extended. A name found only
    // in the user's own menu can therefore be picked too, and is then placed under the common
    // path.
    if (core->value(QStringLiteral("AllUsers")) == QLatin1String("true")) {
        qDebug() << "AllUsers set. Using the folders for all users";
        m_startMenuPath = Platform::commonProgramsFolder();
        folders += QDir(m_startMenuPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    qDebug().noquote() << "StartMenuPath: \t" << ('"' + m_startMenuPath + '"');
    qDebug().noquote() << "DesktopDir: \t" << ('"' + core->value(QStringLiteral("DesktopDir")) + '"');

    m_listWidget = new QListWidget(this);
    // A folder present in both menus would otherwise be listed twice. The first entry stays, so
    // the user's sorted folders come before the additional common ones.
    folders.removeDuplicates();
    m_listWidget->addItems(folders);

    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_listWidget);
    connect(m_listWidget, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *current, QListWidgetItem *) { currentItemChanged(current); });
}

QString StartMenuDirectoryPage::startMenuDir() const
{
    return m_lineEdit->text().trimmed();
}

void StartMenuDirectoryPage::currentItemChanged(QListWidgetItem *current)
{
    if (!current)
        return;
    QString folder = current->text();
    if (!folder.isEmpty())
        folder += QDir::separator();
    // Built from the core's value and not from the line edit, so picks do not pile up: with
    // StartMenuDir "Acme", choosing "Games" and then "Tools" gives "Tools", a separator and
    // "Acme". Typed text is replaced.
    m_lineEdit->setText((folder + packageManagerCore()->value(QStringLiteral("StartMenuDir"))).trimmed());
}

void StartMenuDirectoryPage::leaving()
{
    packageManagerCore()->setValue(QStringLiteral("StartMenuDir"),
                                   m_startMenuPath + QDir::separator() + startMenuDir());
}

} // namespace Vireo
