#ifndef ORLO_GUI_PACKAGEMANAGERPAGE_H
#define ORLO_GUI_PACKAGEMANAGERPAGE_H

#include <QPixmap>
#include <QWizardPage>

namespace Vireo {

class Component;
class PackageManagerCore;
class PackageManagerGui;

// The base of every wizard page: branding from the core's values, entering
// and leaving hooks, completeness and validation by a component script.
class PackageManagerPage : public QWizardPage
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerPage)

public:
    explicit PackageManagerPage(PackageManagerCore *core);

    void setVisible(bool visible) override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

    virtual QPixmap logoPixmap() const;
    virtual QString productName() const;
    virtual QPixmap watermarkPixmap() const;
    virtual QPixmap bannerPixmap() const;
    virtual bool isInterruptible() const { return false; }
    virtual void insertWidget(QWidget *widget, const QString &siblingName, int offset);
    virtual QWidget *findWidget(const QString &objectName) const;
    // Why the page does not let the wizard go on, in plain text, for a run
    // that has no user to read the page.
    virtual QString refusalReason() const;

    PackageManagerCore *packageManagerCore() const { return m_core; }
    PackageManagerGui *gui() const;

    void setComplete(bool complete);
    void setValidatePageComponent(Component *component) { m_validatePageComponent = component; }
    bool settingsButtonRequested() const { return m_settingsButtonRequested; }
    void setSettingsButtonRequested(bool request) { m_settingsButtonRequested = request; }

signals:
    void entered();
    void left();

protected:
    // The reason a message box or a label of the page gave; plain or rich text.
    void setRefusalReason(const QString &reason) { m_refusalReason = reason; }
    virtual void entering() {}
    virtual void leaving() {}

private:
    QPixmap pixmapFromValue(const QString &key) const;

    bool m_fresh = true;
    bool m_complete = true;
    bool m_settingsButtonRequested = false;
    PackageManagerCore *m_core;
    Component *m_validatePageComponent = nullptr;
    QString m_refusalReason;
};

// A component's form shown as a page; the form steers it through its
// "complete" and "final" properties and its window title.
class DynamicInstallerPage : public PackageManagerPage
{
public:
    DynamicInstallerPage(QWidget *widget, PackageManagerCore *core);

    QWidget *widget() const { return m_widget; }
    bool isComplete() const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QWidget *m_widget;
};

} // namespace Vireo

#endif // ORLO_GUI_PACKAGEMANAGERPAGE_H
