#ifndef ORLO_TESTS_WIZARDFIXTURE_H
#define ORLO_TESTS_WIZARDFIXTURE_H

#include "packagemanagergui.h"

#include <QSize>

class QWidget;

// The wizard with no page set of its own; tests add the pages they need.
class TestWizard : public Vireo::PackageManagerGui
{
public:
    using Vireo::PackageManagerGui::PackageManagerGui;
    void initializeGui() override {}
};

// Saves the widget as a PNG under the build folder, for a person to look at.
void grabToBuildFolder(QWidget *widget, const QString &name);

// Grabs the widget as it is shown and saves it as <name>.png in the build's
// page-grabs folder. Returns the size of the image read back from that file:
// empty when the grab was null or could not be saved.
QSize savePageGrab(QWidget *widget, const QString &name);

#endif // ORLO_TESTS_WIZARDFIXTURE_H
