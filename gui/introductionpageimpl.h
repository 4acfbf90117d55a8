/*
 * Declares the state and the operations behind the first page. The two flags hold the progress of
 * the fetches, and the private helpers change what the page shows and which mode the core runs in.
 */
#ifndef ORLO_GUI_INTRODUCTIONPAGEIMPL_H
#define ORLO_GUI_INTRODUCTIONPAGEIMPL_H

#include "introductionpage.h"

class QLabel;
class QProgressBar;
class QRadioButton;

// The program's first page: the maintenance tool's choice of mode, and the
// fetch of the repositories' metadata before the wizard moves on.
class IntroductionPageImpl : public Vireo::IntroductionPage
{
    Q_OBJECT
    Q_DISABLE_COPY(IntroductionPageImpl)

public:
    explicit IntroductionPageImpl(Vireo::PackageManagerCore *core);

    bool validatePage() override;
    int nextId() const override;

signals:
    void packageManagerCoreTypeChanged();

public slots:
    void onCoreNetworkSettingsChanged();
    void setMessage(const QString &message);
    void setErrorMessage(const QString &error);
    void setUpdater(bool value);
    void setUninstaller(bool value);
    void setPackageManager(bool value);

protected:
    void entering() override;
    void leaving() override;

private:
    bool hasUsableRepository() const;
    // The mode is passed as a pointer to a member function of the core, so one body can serve
    // several modes.
    void switchMode(bool chosen, bool showSettingsButton, void (Vireo::PackageManagerCore::*setMode)());
    void runControlScriptCallback(const QString &name);
    void showAll();
    void hideAll();
    void showFetchView();
    void showChoiceView();
    void setButtonsEnabled(bool enabled);

    // Both flags start false: a new page counts nothing as fetched.
    bool m_updatesFetched = false;
    bool m_allPackagesFetched = false;
    // The widget pointers have no initial value, so the constructor must set them before anything
    // reads them.
    QLabel *m_label;
    QLabel *m_errorLabel;
    QProgressBar *m_progressBar;
    QRadioButton *m_packageManager;
    QRadioButton *m_updateComponents;
    QRadioButton *m_removeAllComponents;
};

#endif // ORLO_GUI_INTRODUCTIONPAGEIMPL_H
