# Static libraries over source folders. The sources of a folder are found by
# globbing, so adding a class means adding its files and nothing else.
#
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

# orlo_library(<name> FOLDERS <folders...> DEPENDS <targets...>)
# One static library over the sources of one or more folders (relative to the
# top of the tree). Each folder stays an include directory of its own, so a
# header is included by its file name wherever it lives.
function(orlo_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS" ${ARGN})
    set(sources)
    set(folders)
    foreach(folder IN LISTS ARG_FOLDERS)
        set(folder_path ${PROJECT_SOURCE_DIR}/${folder})
        list(APPEND folders ${folder_path})
        file(GLOB folder_sources CONFIGURE_DEPENDS
            ${folder_path}/*.cpp
            ${folder_path}/*.h
            ${folder_path}/*.qrc
            ${folder_path}/*.ui)
        list(APPEND sources ${folder_sources})
    endforeach()
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    set(has_code FALSE)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            set(has_code TRUE)
        endif()
    endforeach()
    if(has_code)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${folders} ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
        # moc needs no other library built first: let it start at once.
        set_property(TARGET ${name} PROPERTY AUTOGEN_ORIGIN_DEPENDS OFF)
        orlo_rerun_moc_when_sources_change(${name} "${sources}")
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${folders} ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    endif()
    set_property(GLOBAL APPEND PROPERTY ORLO_LIBRARIES ${name})
endfunction()

# orlo_folder_library(<name> DEPENDS <targets...>): the library of the folder
# whose CMakeLists.txt calls it.
function(orlo_folder_library name)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    orlo_library(${name} FOLDERS ${folder} ${ARGN})
endfunction()

# Writes, for the layering test, each library with the project libraries it
# links directly, one line each: "<library>: <dependency> <dependency>...".
function(orlo_write_library_graph file)
    get_property(libraries GLOBAL PROPERTY ORLO_LIBRARIES)
    set(lines "")
    foreach(library IN LISTS libraries)
        get_target_property(type ${library} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
        else()
            get_target_property(links ${library} LINK_LIBRARIES)
        endif()
        set(project_links "")
        foreach(link IN LISTS links)
            if(link IN_LIST libraries)
                list(APPEND project_links ${link})
            endif()
        endforeach()
        list(JOIN project_links " " joined)
        string(APPEND lines "${library}: ${joined}\n")
    endforeach()
    file(WRITE ${file} "${lines}")
endfunction()
