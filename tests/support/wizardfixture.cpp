/*
 * Renders widgets to PNG files, once without reporting the outcome and once with the written file
 * read back as proof.
 */
#include "wizardfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QWidget>

void grabToBuildFolder(QWidget *widget, const QString &name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("screenshots"));
    widget->grab().save(dir.filePath(QStringLiteral("screenshots/%1.png").arg(name)));
}

QSize savePageGrab(QWidget *widget, const QString &name)
{
    const QPixmap grab = widget->grab();
    if (grab.isNull())
        return QSize();
    QDir dir(QStringLiteral(ORLO_PAGE_GRABS_DIR));
    // Creates the folder itself, with its parents; an existing one counts as success.
    if (!dir.mkpath(QStringLiteral(".")))
        return QSize();
    const QString path = dir.filePath(name + QLatin1String(".png"));
    // An old file must not pass for this grab.
    QFile::remove(path);
    if (!grab.save(path, "PNG"))
        return QSize();
    // Loading the file shows that it holds a readable image of the grabbed size, which save()
    // returning true does not.
    const QImage saved(path);
    return saved.size() == grab.size() ? saved.size() : QSize();
}
