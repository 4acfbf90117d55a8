#ifndef ORLO_GUI_STARTMENUDIRECTORYPAGE_H
#define ORLO_GUI_STARTMENUDIRECTORYPAGE_H

#include "packagemanagerpage.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace Vireo {

// Asks for the menu folder the shortcuts go to; keeps it, as a full path, in
// the core's value "StartMenuDir".
class StartMenuDirectoryPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(StartMenuDirectoryPage)

public:
    explicit StartMenuDirectoryPage(PackageManagerCore *core);

    QString startMenuDir() const;

public slots:
    void currentItemChanged(QListWidgetItem *current);

protected:
    void leaving() override;

private:
    QString m_startMenuPath;
    QLineEdit *m_lineEdit;
    QListWidget *m_listWidget;
};

} // namespace Vireo

#endif // ORLO_GUI_STARTMENUDIRECTORYPAGE_H
