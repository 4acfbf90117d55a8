#ifndef ORLO_TESTS_WIZARDFIXTURE_H
#define ORLO_TESTS_WIZARDFIXTURE_H

#include "packagemanagergui.h"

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

#endif // ORLO_TESTS_WIZARDFIXTURE_H
