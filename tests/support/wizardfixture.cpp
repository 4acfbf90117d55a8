#include "wizardfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

void grabToBuildFolder(QWidget *widget, const QString &name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("screenshots"));
    widget->grab().save(dir.filePath(QStringLiteral("screenshots/%1.png").arg(name)));
}
