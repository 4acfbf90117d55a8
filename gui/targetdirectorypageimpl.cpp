/*
 * Adds stricter checks to the target page, in two stages. While the user types, isComplete() runs
 * targetDirectoryProblem(), which judges the text and the core's settings without looking at the
 * disk, and shows the result in a red label. When the user moves on, validatePage() looks at what
 * exists at that path and refuses it, asks, or accepts. Both box helpers record their text as the
 * refusal reason, while refusalReason() puts a current problem with the text first.
 */
#include "targetdirectorypageimpl.h"

#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

namespace Vireo {

TargetDirectoryPageImpl::TargetDirectoryPageImpl(PackageManagerCore *core)
    : TargetDirectoryPage(core)
    , m_problemLabel(new QLabel(this))
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::red);
    m_problemLabel->setPalette(palette);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setObjectName(QStringLiteral("TargetDirectoryProblemLabel"));
    insertWidget(m_problemLabel, QStringLiteral("MessageLabel"), 2);
}

// Returns the first problem found, or an empty string when the text is acceptable. The order
// decides which message the user sees: "my app" is reported as relative, not for its space.
QString TargetDirectoryPageImpl::targetDirectoryProblem() const
{
    const QString target = targetDir();
    if (target.isEmpty())
        return tr("The installation path cannot be empty, please specify a valid folder.");

    // A newline or a tab would end up in scripts, desktop entries and logs
    // that read the folder line by line.
    for (const QChar c : target) {
        // This category covers codes 0 to 31 and 127 to 159, so it also catches the delete
        // character.
        if (c.category() == QChar::Other_Control) {
            return tr("The installation path must not contain control characters such as a newline or a tab, "
                      "please specify a valid folder.");
        }
    }

    // Absolute here means starting at "/": there are no drive letters, so the
    // drive checks are this one.
    if (QDir(target).isRelative())
        return tr("The installation path cannot be relative, please specify an absolute path.");

    const Settings &settings = packageManagerCore()->settings();
    const QString nativePath = QDir::toNativeSeparators(target);
    // With an uninstaller name of 15 characters, a path of 224 passes (224 + 15 + 20 = 259) and
    // one of 225 is refused.
    if (nativePath.length() + settings.uninstallerName().length() + 20 >= 260)
        return tr("The path you have entered is too long, please make sure to specify a valid path.");

    // A regular expression character class: any one of these characters in the path is enough to
    // refuse it. The "^" is literal because it is not first.
    QString forbidden = QStringLiteral("[~<>|?*!@#$%^&:,; ]");
    // Removing the blank from the pattern also removes it from the message below, which shows the
    // pattern.
    if (settings.allowSpaceInPath())
        forbidden.remove(QLatin1Char(' '));
    if (nativePath.contains(QRegularExpression(forbidden)))
        return tr("The installation path must not contain %1, please specify a valid folder.").arg(forbidden);

    if (!settings.allowNonAsciiCharacters()) {
        for (const QChar c : target) {
            // Compares UTF-16 units: "é" is 233 and is refused. Characters stored as surrogate
            // pairs are caught too, as both halves are far above 127.
            if (c.unicode() >= 128) {
                return tr("The path or installation directory contains non ASCII characters. This is currently "
                          "not supported! Please choose a different path or installation directory.");
            }
        }
    }
    return QString();
}

// Though const, it refreshes the label on each call; an empty problem clears the old message.
bool TargetDirectoryPageImpl::isComplete() const
{
    m_problemLabel->setText(targetDirectoryProblem());
    return m_problemLabel->text().isEmpty();
}

QString TargetDirectoryPageImpl::refusalReason() const
{
    // Worked out afresh from the current text, so a reason stored by an earlier box does not hide
    // a newer problem.
    const QString problem = targetDirectoryProblem();
    return problem.isEmpty() ? TargetDirectoryPage::refusalReason() : problem;
}

// True for Yes alone. No, a closed box, or a run without a graphical application, which yields
// NoButton, all count as a refusal.
bool TargetDirectoryPageImpl::confirmWithUser(const QString &identifier, const QString &text)
{
    setRefusalReason(text);
    return MessageBoxHandler::warning(MessageBoxHandler::bestParentWidget(), identifier, tr("Warning"), text,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        == QMessageBox::Yes;
}

// Returns false whichever button comes back, so validatePage() can return the call directly.
bool TargetDirectoryPageImpl::rejectWithError(const QString &identifier, const QString &text)
{
    setRefusalReason(text);
    MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), identifier, tr("Error"), text,
                                QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

// Replaces the base version without calling it. The cases run from harmless to doubtful, and the
// first that fits decides.
bool TargetDirectoryPageImpl::validatePage()
{
    // A page that is not on screen is accepted without looking at the disk.
    if (!isVisible())
        return true;

    if (!removesTargetDir())
        return true;

    const QString target = targetDir();
    const QFileInfo info(target);
    if (info.isDir() && isEmptyDirectory(target))
        return true;

    if (info.isDir()) {
        // Compared after resolving links, so "/root/" or a link to home is caught.
        const bool isRoot = isSameDirectory(target, QDir::rootPath());
        if (isRoot || isSameDirectory(target, QDir::homePath())) {
            return rejectWithError(QStringLiteral("ForbiddenTargetDirectory"),
                tr("As the install directory is completely deleted installing in %1 is forbidden.")
                    .arg(isRoot ? QDir::rootPath() : QDir::homePath()));
        }
        // Tested before the question below, so a Yes cannot put a second installation over an
        // existing one.
        const QString tool = target + QLatin1Char('/') + packageManagerCore()->settings().uninstallerName();
        if (QFileInfo::exists(tool)) {
            return rejectWithError(QStringLiteral("TargetDirectoryInUse"),
                tr("The folder you selected already exists and contains an installation. Choose a different "
                   "target for installation."));
        }
        return confirmWithUser(QStringLiteral("OverwriteTargetDirectory"),
            tr("You have selected an existing, non-empty folder for installation.\nNote that it will be completely "
               "wiped on uninstallation of this application.\nIt is not advisable to install into this folder as "
               "installation might fail.\nDo you want to continue?"));
    }

    // exists() follows links and is false for a broken one, hence the separate isSymLink(). A link
    // to a folder was already handled as a folder above.
    if (info.exists() || info.isSymLink()) {
        return rejectWithError(QStringLiteral("WrongTargetDirectory"),
            tr("You have selected an existing file or symlink, please choose a different target for installation."));
    }
    // Nothing exists at this path yet.
    return true;
}

} // namespace Vireo
