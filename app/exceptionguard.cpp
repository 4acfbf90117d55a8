/*
 * Passes the callable's exit code through unchanged; the handlers only print, and falling out of
 * them yields 1.
 */
#include "exceptionguard.h"

#include "consoleoutput.h"
#include "error.h"

#include <exception>
#include <iostream>

int runGuarded(const std::function<int()> &mode)
{
    try {
        return mode();
    } catch (const Vireo::Error &error) {
        std::cerr << error.message() << std::endl;
    } catch (const std::exception &exception) {
        // An empty function ends here too: calling it throws std::bad_function_call.
        std::cerr << exception.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown error, aborting." << std::endl;
    }
    return 1;
}
