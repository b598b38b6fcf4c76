# stand_in_library(<target> <file>): a library of ours named as the system's <file> (its file name
# and its soname), built into bin/stand-ins/, that exports every function the system's library
# exports, each a jump to the real function, which the first call of any of them opens (by its path,
# base/stand_in.c). Opened before a library that links <file> (base::open_stand_in), it takes
# <file>'s place: the real library and its own dependencies are loaded only if something calls them.
# The functions are read from the system's library as CMake configures (x86-64 only,
# base/lazy_calls.inc); a library that exports data, which a jump cannot stand for, gets no
# stand-in. The real library is named by the path its name finds (a link an update moves to its
# next version). Sets <target>_REAL in the caller to that path, empty where there is no stand-in.
function(stand_in_library target file)
    set(${target}_REAL "" PARENT_SCOPE)
    find_library(real NAMES ${file} NO_CACHE)
    if(NOT real OR NOT CMAKE_NM)
        message(STATUS "${file}: no stand-in (the library or nm was not found)")
        return()
    endif()
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only "${real}" OUTPUT_VARIABLE listed
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(STATUS "${file}: no stand-in (nm could not read ${real})")
        return()
    endif()
    string(REPLACE "\n" ";" lines "${listed}")
    set(calls "")
    set(versions "")
    foreach(line ${lines})
        # "0000000000012340 T pa_context_new@@PULSE_0"; an "A" line names a version itself.
        if(line MATCHES "^[0-9a-f]+ [TWi] ([A-Za-z0-9_]+)(@@([A-Za-z0-9_.]+))?$")
            set(name ${CMAKE_MATCH_1})
            set(version "${CMAKE_MATCH_3}")
            string(APPEND calls "    LAZY_CALL qvx_stand_in, ${name}, exported\n")
            if(NOT version)
                set(version "*")
            endif()
            string(MAKE_C_IDENTIFIER "${version}" key)
            if(NOT version IN_LIST versions)
                list(APPEND versions "${version}")
            endif()
            string(APPEND names_${key} " ${name};")
        elseif(line MATCHES "^[0-9a-f]+ [A] ")
        elseif(line MATCHES "^[0-9a-f]+ [A-Za-z] ")
            message(STATUS "${file}: no stand-in (it exports more than functions: ${line})")
            return()
        endif()
    endforeach()
    if(calls STREQUAL "")
        message(STATUS "${file}: no stand-in (no functions listed in ${real})")
        return()
    endif()
    list(LENGTH versions count)
    if("*" IN_LIST versions AND count GREATER 1)
        message(STATUS "${file}: no stand-in (its names are versioned and unversioned both)")
        return()
    endif()
    # The stand-in's own function, which library it stands in for, among the unversioned names, else
    # in a version of its own; the last node hides the rest.
    set(script "")
    set(own " qvx_stand_in_real;")
    if(NOT "*" IN_LIST versions)
        string(APPEND script "QVX_STAND_IN { global:${own} };\n")
        set(own "")
    endif()
    foreach(version ${versions})
        string(MAKE_C_IDENTIFIER "${version}" key)
        if(version STREQUAL "*")
            set(node "{ global:${names_${key}}${own}")
        else()
            set(node "${version} { global:${names_${key}}")
        endif()
        list(GET versions -1 last)
        if(version STREQUAL last)
            string(APPEND node " local: *;")
        endif()
        string(APPEND script "${node} };\n")
    endforeach()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(table "// Written by cmake/stand_in.cmake from ${real}.\n\n#include <base/lazy_calls.inc>\n\n")
    string(APPEND table "    LAZY_BEGIN qvx_stand_in\n${calls}    LAZY_END qvx_stand_in\n")
    # Written only when changed, so that configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT ${dir}/calls.S CONTENT "${table}" @ONLY)
    file(CONFIGURE OUTPUT ${dir}/exports.map CONTENT "${script}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${real}")

    add_library(${target} SHARED ${dir}/calls.S ${CMAKE_SOURCE_DIR}/base/stand_in.c)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE QVX_STAND_IN_REAL="${real}")
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${file} NO_SONAME ON
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/stand-ins LINKER_LANGUAGE C
        LINK_DEPENDS ${dir}/exports.map)
    target_link_options(${target} PRIVATE "LINKER:-soname,${file}" "LINKER:--version-script=${dir}/exports.map"
        "LINKER:--no-undefined")
    set(${target}_REAL "${real}" PARENT_SCOPE)
endfunction()
