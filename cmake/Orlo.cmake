# One static library per source folder. The sources of a folder are found by
# globbing, so adding a class means adding its files and nothing else.
#
# orlo_folder_library(<name> DEPENDS <targets...>)
# moc's step only watches the files it saw last time, so a header added to a
# folder would get no meta-object until a clean build. When the globbed list
# changes, drop the step's time stamp so that it runs again.
function(orlo_rerun_moc_when_sources_change name sources)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
    set(previous "")
    if(EXISTS ${list_file})
        file(READ ${list_file} previous)
    endif()
    if(NOT previous STREQUAL "${sources}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
        file(WRITE ${list_file} "${sources}")
    endif()
endfunction()

function(orlo_folder_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    set(has_code FALSE)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            set(has_code TRUE)
        endif()
    endforeach()
    if(has_code)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
        # The folders call each other (the core runs operations, operations
        # ask the core): let the linker see each library more than once.
        set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
        # moc needs no other library built first; waiting for them would turn
        # the cycles above into a build-order cycle.
        set_property(TARGET ${name} PROPERTY AUTOGEN_ORIGIN_DEPENDS OFF)
        orlo_rerun_moc_when_sources_change(${name} "${sources}")
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    endif()
endfunction()
