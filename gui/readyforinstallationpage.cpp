/*
 * Shows what is about to happen and decides whether the user may commit to it. Each entry starts
 * blocked, then sets the texts for the core's mode, resolves the components into the details
 * browser and checks the disk space; only when both succeed does the page become a commit page.
 * That flag is also what isComplete() reports, so it alone enables the button. Uninstalling takes
 * a shorter path without details or space check. When something stands in the way, the reason is
 * kept for runs without a user.
 */
#include "readyforinstallationpage.h"

#include "component.h"
#include "diskspacecheck.h"
#include "packagemanagercore.h"
#include "packagemanagergui.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace Vireo {

ReadyForInstallationPage::ReadyForInstallationPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , m_msgLabel(new QLabel(this))
    , m_taskDetailsButton(new QPushButton(tr("&Show Details"), this))
    , m_taskDetailsBrowser(new QTextBrowser(this))
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("ReadyForInstallationPage"));

    auto *baseLayout = new QVBoxLayout(this);
    baseLayout->setObjectName(QStringLiteral("BaseLayout"));

    auto *topLayout = new QVBoxLayout;
    topLayout->setObjectName(QStringLiteral("TopLayout"));
    m_msgLabel->setWordWrap(true);
    m_msgLabel->setObjectName(QStringLiteral("MessageLabel"));
    topLayout->addWidget(m_msgLabel);
    m_taskDetailsButton->setObjectName(QStringLiteral("TaskDetailsButton"));
    connect(m_taskDetailsButton, &QAbstractButton::clicked, this, &ReadyForInstallationPage::toggleDetails);
    topLayout->addWidget(m_taskDetailsButton);
    baseLayout->addLayout(topLayout);

    auto *bottomLayout = new QVBoxLayout;
    bottomLayout->setObjectName(QStringLiteral("BottomLayout"));
    bottomLayout->addStretch();
    m_taskDetailsBrowser->setReadOnly(true);
    m_taskDetailsBrowser->setObjectName(QStringLiteral("TaskDetailsBrowser"));
    m_taskDetailsBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_taskDetailsBrowser->setVisible(false);
    bottomLayout->addWidget(m_taskDetailsBrowser, 10);
    baseLayout->addLayout(bottomLayout);
}

bool ReadyForInstallationPage::isComplete() const
{
    // The base's setComplete() has no influence here; setCommitPage() makes QWizard update its
    // buttons, which then depend on this answer.
    return isCommitPage();
}

void ReadyForInstallationPage::toggleDetails()
{
    const bool visible = !m_taskDetailsBrowser->isVisible();
    m_taskDetailsBrowser->setVisible(visible);
    m_taskDetailsButton->setText(visible ? tr("&Hide Details") : tr("&Show Details"));
}

void ReadyForInstallationPage::entering()
{
    // Withdraws the result of an earlier visit, since the selection or the target directory may
    // have changed since.
    setCommitPage(false);
    PackageManagerCore *core = packageManagerCore();
    QWizard *w = wizard();

    if (core->isUninstaller()) {
        m_taskDetailsButton->setVisible(false);
        m_taskDetailsBrowser->setVisible(false);
        if (w)
            w->setButtonText(QWizard::CommitButton, tr("U&ninstall"));
        setTitle(tr("Ready to Uninstall"));
        // The two-argument arg() replaces both markers in one pass, so a product name that itself
        // contains "%2" stays as it is. With separate calls the directory would be put into the
        // name.
        m_msgLabel->setText(tr("Setup is now ready to begin removing %1 from your computer.<br>"
                               "<font color=\"red\">The program directory %2 will be deleted completely</font>, "
                               "including all content in that directory!")
                                .arg(productName(), QDir::toNativeSeparators(QDir(core->value(
                                                        QStringLiteral("TargetDir"))).absolutePath())));
        setCommitPage(true);
        return;
    }

    if (core->isPackageManager() || core->isUpdater()) {
        if (w)
            w->setButtonText(QWizard::CommitButton, tr("U&pdate"));
        setTitle(tr("Ready to Update Packages"));
        m_msgLabel->setText(tr("Setup is now ready to begin updating your installation."));
    } else {
        if (w)
            w->setButtonText(QWizard::CommitButton, tr("&Install"));
        setTitle(tr("Ready to Install"));
        m_msgLabel->setText(tr("Setup is now ready to begin installing %1 on your computer.").arg(productName()));
    }
    m_taskDetailsButton->setVisible(true);

    if (!refreshTaskDetailsBrowser())
        return;
    // Must follow the texts above, because the check takes the label's current text and may
    // replace it.
    setCommitPage(checkDiskSpace());
    // The toolkit gives the focus to the page's first button once it is
    // shown; Enter must press Install, not toggle the details.
    QMetaObject::invokeMethod(this, &ReadyForInstallationPage::focusDefaultButton, Qt::QueuedConnection);
}

// Runs as a queued call, so by now the page may have been left or lost its commit state; then the
// focus stays where it is.
void ReadyForInstallationPage::focusDefaultButton()
{
    QWizard *w = wizard();
    if (!w || !isVisible() || !isCommitPage())
        return;
    QAbstractButton *install = w->button(QWizard::CommitButton);
    if (install && install->isVisible() && install->isEnabled())
        install->setFocus(Qt::OtherFocusReason);
}

bool ReadyForInstallationPage::refreshTaskDetailsBrowser()
{
    PackageManagerCore *core = packageManagerCore();
    QString html;
    // Removal is worked out first; if that fails, the installation is not calculated at all.
    if (!core->calculateComponentsToUninstall() || !core->calculateComponentsToInstall()) {
        html = QStringLiteral("<h2><font color=\"red\">%1</font></h2><ul>").arg(tr("Can not resolve all dependencies!"));
        if (!core->componentsToInstallError().isEmpty())
            html.append(QStringLiteral("<li> %1 </li>").arg(core->componentsToInstallError()));
        html.append(QStringLiteral("</ul>"));
        m_taskDetailsBrowser->setHtml(html);
        setRefusalReason(html);
        // toggleDetails() flips the state, so calling it with the browser already open would hide
        // the error.
        if (!m_taskDetailsBrowser->isVisible())
            toggleDetails();
        setCommitPage(false);
        return false;
    }

    const QList<Component *> toUninstall = core->componentsToUninstall();
    if (!core->isUpdater() && !toUninstall.isEmpty()) {
        html.append(QStringLiteral("<h3>%1</h3><ul>").arg(tr("Components about to be removed.")));
        for (const Component *component : toUninstall)
            html.append(QStringLiteral("<li> %1 </li>").arg(component->name()));
        html.append(QStringLiteral("</ul>"));
    }

    QString lastReason;
    // Needed besides lastReason, which starts empty: a first component with an empty reason would
    // otherwise get no heading and no list.
    bool first = true;
    const QList<Component *> toInstall = core->orderedComponentsToInstall();
    for (Component *component : toInstall) {
        const QString reason = core->installReason(component);
        // Only neighbours are grouped: reasons A, A, B give two headings, while A, B, A give
        // three, so the grouping relies on the order of the list.
        if (first || reason != lastReason) {
            if (!first)
                html.append(QStringLiteral("</ul>"));
            html.append(QStringLiteral("<h3>%1</h3><ul>").arg(reason));
            lastReason = reason;
            first = false;
        }
        html.append(QStringLiteral("<li> %1 </li>").arg(component->name()));
    }
    m_taskDetailsBrowser->setHtml(html);
    return true;
}

bool ReadyForInstallationPage::checkDiskSpace()
{
    PackageManagerCore *core = packageManagerCore();
    const auto temporary = WrenUpdater::VolumeInfo::fromPath(QDir::tempPath());
    const auto target = WrenUpdater::VolumeInfo::fromPath(core->value(QStringLiteral("TargetDir")));
    // When a local repository is created from the running binary, the whole file size goes into
    // the check, 60 MB for a 60 MB installer; otherwise 0 does.
    const quint64 localRepositorySize = PackageManagerCore::createLocalRepositoryFromBinary()
        ? quint64(QFileInfo(QCoreApplication::applicationFilePath()).size())
        : 0;
    const DiskSpaceCheck check(target, temporary, core->requiredDiskSpace(), core->requiredTemporaryDiskSpace(),
                               localRepositorySize);
    const QString message = check.message(m_msgLabel->text());
    // A message is shown even when the space suffices; only the refusal reason is tied to a failed
    // check.
    if (!message.isEmpty())
        m_msgLabel->setText(message);
    if (!check.isSufficient())
        setRefusalReason(message);
    return check.isSufficient();
}

void ReadyForInstallationPage::leaving()
{
    // entering() set the text on the wizard, not on the page, so it would carry over to other
    // pages if it were not put back here.
    if (PackageManagerGui *g = gui())
        g->setButtonText(QWizard::CommitButton, g->defaultButtonText(QWizard::CommitButton));
}

} // namespace Vireo
