# Writes buildinfo.h at every build, so the commit id in the version banner is
# the one the executable was built from. configure_file leaves the file alone
# when nothing changed, so nothing is rebuilt needlessly.
#
# cmake -DSOURCE_DIR=... -DINPUT=... -DOUTPUT=... -DPROJECT_VERSION=...
#       -DORLO_INSTALLER_CREATION_TIME=... -P BuildInfo.cmake
execute_process(COMMAND git rev-parse --short HEAD
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE ORLO_GIT_SHA OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT ORLO_GIT_SHA)
    set(ORLO_GIT_SHA "unknown")
endif()
configure_file(${INPUT} ${OUTPUT} @ONLY)
