#ifndef ORLO_GUI_FINISHEDPAGE_H
#define ORLO_GUI_FINISHEDPAGE_H

#include "packagemanagerpage.h"

#include <QPointer>
#include <QStringList>

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace Vireo {

// Ends every run: reports success or failure and, after an installation,
// offers to start the installed program.
class FinishedPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(FinishedPage)

public:
    explicit FinishedPage(PackageManagerCore *core);

    // The words of the argument text, split at spaces, empty ones dropped.
    static QStringList splitRunProgramArguments(const QString &text);

public slots:
    void handleFinishClicked();
    void cleanupChangedConnects();

protected:
    void entering() override;
    void leaving() override;

private:
    QLabel *m_msgLabel;
    QCheckBox *m_runItCheckBox;
    QPointer<QAbstractButton> m_commitButton;
};

// The maintenance tool's way back to its first page.
class RestartPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(RestartPage)

public:
    explicit RestartPage(PackageManagerCore *core);

    int nextId() const override;

signals:
    void restart();

protected:
    void entering() override;
};

} // namespace Vireo

#endif // ORLO_GUI_FINISHEDPAGE_H
