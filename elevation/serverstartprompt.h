#ifndef VIREO_SERVERSTARTPROMPT_H
#define VIREO_SERVERSTARTPROMPT_H

#include <QString>

namespace Vireo {

// What the elevation client asks the user when the elevated server could not
// be started: to run the shown command line as root. The GUI provides it, so
// that elevation sits below the GUI; without one a failed start just fails.
class ServerStartPrompt
{
public:
    virtual ~ServerStartPrompt() = default;
    // True when the user says the server now runs.
    virtual bool askToStartByHand(const QString &commandLine) = 0;
};

} // namespace Vireo

#endif // VIREO_SERVERSTARTPROMPT_H
