#ifndef ORLO_TESTS_SUDOELEVATION_H
#define ORLO_TESTS_SUDOELEVATION_H

#include <QString>

// In the client process of an as-user test: turns elevation on through the
// real client, starting keelson's server through "sudo -n", as an
// installation run by that user would. False when it did not become active.
bool activateElevationThroughSudo(const QString &keelson);
// Turns elevation off again and stops the server.
void deactivateElevation();

#endif // ORLO_TESTS_SUDOELEVATION_H
