# The libraries of the application and of the layers below it, which every test binary links. In the
# sanitized build they are shared: the sanitizers make each copy many times larger (their checks and
# the data of each), and a static library is copied whole into each test and tool binary. The
# tests' own helpers (test_support, core_testing, screens, ...) stay static: they link the static
# GoogleTest, which must stay one copy in a process. A library missing here stays static; linked into
# one of these, the link asks for position-independent code.
set(QVX_SHARED_WHEN_SANITIZED base sdk_types sdk api ui model keytable icon_documents widgets markdown app_core app_frame
    app_settings app_memory app_tasks app_lightbox app_sidebar app_rail app_history app_palette app_intro
    app_schedules app_remote app_update app_mcp app_plugins app_files app_changes app_conversation app_keys
    app_browser app_terminal app_automation app_views app app_webview app_devtools app_media app_dictation
    app_providers)
if(QVX_SANITIZE)
    function(add_library name)
        if(ARGC GREATER 1 AND ARGV1 STREQUAL "STATIC" AND name IN_LIST QVX_SHARED_WHEN_SANITIZED)
            set(rest ${ARGV})
            list(REMOVE_AT rest 0 1)
            _add_library(${name} SHARED ${rest})
        else()
            _add_library(${ARGV})
        endif()
    endfunction()
endif()

# late_bound_calls(<target> TABLE <file.S> [DEFINE <PUBLIC|PRIVATE> <name>] [EVEN_SANITIZED]
#                  LINKED <libraries...> | PKG <prefix> <module>):
# on x86-64 the target calls a library through the table's slots (base/lazy_calls.inc), which open
# it at the first call, so that start-up does not load it; DEFINE names the macro (set to 1) that
# tells the code so. Elsewhere, and in the sanitized build unless EVEN_SANITIZED, the library is
# linked: the LINKED targets, or the pkg-config module found as <prefix>_LINKED.
function(late_bound_calls target)
    cmake_parse_arguments(L "EVEN_SANITIZED" "TABLE" "DEFINE;LINKED;PKG" ${ARGN})
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND (L_EVEN_SANITIZED OR NOT QVX_SANITIZE))
        target_sources(${target} PRIVATE ${L_TABLE})
        if(L_DEFINE)
            list(GET L_DEFINE 0 scope)
            list(GET L_DEFINE 1 macro)
            target_compile_definitions(${target} ${scope} ${macro}=1)
        endif()
        target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
    elseif(L_PKG)
        list(GET L_PKG 0 prefix)
        list(GET L_PKG 1 module)
        pkg_check_modules(${prefix}_LINKED REQUIRED IMPORTED_TARGET ${module})
        target_link_libraries(${target} PUBLIC PkgConfig::${prefix}_LINKED)
    else()
        target_link_libraries(${target} PUBLIC ${L_LINKED})
    endif()
endfunction()

# The text and picture stack (GLib, GIO, cairo, Pango, HarfBuzz, gdk-pixbuf, libpng, libjpeg) is
# called through base's table (base/text_calls.S) where late_bound_calls opens libraries late: there
# a target takes only the headers of those libraries, and nothing links them.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT QVX_SANITIZE)
    set(QVX_TEXT_LATE ON)
else()
    set(QVX_TEXT_LATE OFF)
endif()

# text_stack(<target> <PUBLIC|PRIVATE> <imported targets...>): the target's use of the text stack's
# pkg-config modules, their headers alone where base opens them late, else linked.
function(text_stack target scope)
    foreach(lib ${ARGN})
        if(QVX_TEXT_LATE)
            # Read here: the imported target is seen only in the folder that found it.
            get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
            if(dirs)
                target_include_directories(${target} SYSTEM ${scope} ${dirs})
            endif()
            if(options)
                target_compile_options(${target} ${scope} ${options})
            endif()
        else()
            target_link_libraries(${target} ${scope} ${lib})
        endif()
    endforeach()
endfunction()

# unity_batches(<target> <n>): compiles the target's sources n to a unit (QVX_UNITY). Most of a
# file's cost here is the headers it reads and the templates it instantiates, which files of one
# library share; a batch pays for them once, and a batch of a few files keeps an edit's rebuild
# small. The batches are made when the folder's CMakeLists.txt ends, once every source and its
# options are known; sources with the same options of their own (asio_coroutine_files) share a
# batch that has them. The batch files name their sources relative to the source folder (CMake's
# own unity files name them by absolute path), so every clone of the tree writes the same batches
# and hits the same compiler cache entries. A source marked SKIP_UNITY_BUILD_INCLUSION compiles alone,
# and sources of a UNITY_GROUP share batches with their group only (tests of several folders joined
# into one binary, whose helpers share names across the folders).
function(unity_batches target n)
    if(QVX_UNITY)
        cmake_language(EVAL CODE "cmake_language(DEFER CALL write_unity_batches [[${target}]] [[${n}]])")
    endif()
endfunction()

function(write_unity_batches target n)
    get_target_property(sources ${target} SOURCES)
    # A source named twice (by a glob and by name) is compiled once.
    list(REMOVE_DUPLICATES sources)
    get_target_property(dir ${target} SOURCE_DIR)
    # The sources by their own options; "none" for those without.
    set(groups "")
    foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_source_file_property(alone ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(alone)
            continue()
        endif()
        get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(NOT options)
            set(options none)
        endif()
        get_source_file_property(group ${source} TARGET_DIRECTORY ${target} UNITY_GROUP)
        string(MD5 key "${options} ${group}")
        if(NOT DEFINED group_${key})
            list(APPEND groups ${key})
            set(options_${key} "${options}")
        endif()
        list(APPEND group_${key} ${source})
    endforeach()
    set(index 0)
    foreach(key ${groups})
        list(LENGTH group_${key} count)
        set(first 0)
        while(first LESS count)
            list(SUBLIST group_${key} ${first} ${n} members)
            set(text "// Written by unity_batches (cmake/qvx.cmake).\n")
            foreach(source ${members})
                cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE name)
                string(APPEND text "#include <${name}>\n")
            endforeach()
            set(batch ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
            # Written only when it changes, so configuring again rebuilds nothing.
            file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
            target_sources(${target} PRIVATE ${batch})
            # A class of one source that holds a type of that source's anonymous namespace is
            # fine in a source and suspect in a header; in a batch, every source reads as a header.
            set(batch_options "")
            if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
                set(batch_options -Wno-subobject-linkage)
            endif()
            if(NOT options_${key} STREQUAL "none")
                list(APPEND batch_options ${options_${key}})
            endif()
            set_source_files_properties(${batch} TARGET_DIRECTORY ${target}
                PROPERTIES COMPILE_OPTIONS "${batch_options}")
            set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
            math(EXPR index "${index} + 1")
            math(EXPR first "${first} + ${n}")
        endwhile()
    endforeach()
endfunction()

# add_unit_test(NAME LABEL <layer> SOURCES <files...> LIBS <libs...> [UNITY <n>] [IN <binary>])
# One test binary per call, discovered by GoogleTest and labelled by layer; tests_<layer>
# builds every test binary of the layer. UNITY: its sources n to a unit (unity_batches).
# IN: the sources join a binary that the tests of several folders share (shared_unit_test), in its
# batches; NAME is then the folder's part of it, an interface library of LIBS, to which the folder
# adds what its sources need (definitions, libraries, dependencies: INTERFACE).
function(add_unit_test name)
    cmake_parse_arguments(T "" "LABEL;UNITY;IN" "SOURCES;LIBS" ${ARGN})
    if(NOT T_IN)
        unit_test_binary(${name} ${T_LABEL} "${T_UNITY}" "${T_SOURCES}" "${T_LIBS}")
        return()
    endif()
    get_property(label GLOBAL PROPERTY QVX_SHARED_TEST_LABEL_${T_IN})
    if(NOT label STREQUAL T_LABEL)
        message(FATAL_ERROR "${name}: labelled ${T_LABEL}, in ${T_IN}, a shared binary labelled \"${label}\"")
    endif()
    if(T_UNITY)
        message(FATAL_ERROR "${name}: the batches are those of ${T_IN} (shared_unit_test)")
    endif()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${T_LIBS})
    foreach(source ${T_SOURCES})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        set_property(GLOBAL APPEND PROPERTY QVX_SHARED_TEST_SOURCES_${T_IN} ${source})
        set_property(GLOBAL APPEND PROPERTY QVX_SHARED_TEST_FOLDERS_${T_IN} ${CMAKE_CURRENT_SOURCE_DIR})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QVX_SHARED_TEST_PARTS_${T_IN} ${name})
endfunction()

# shared_unit_test(<binary> LABEL <layer> UNITY <n>): a test binary for the tests of several folders,
# each listing its own sources (add_unit_test ... IN <binary>), made by add_test_groups once every
# folder is read, its sources n to a unit. A test's header-heavy source paid for the same headers
# again in a unit of its own, and each binary for a link and a discovery run of its own.
function(shared_unit_test name)
    cmake_parse_arguments(T "" "LABEL;UNITY" "" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY QVX_SHARED_TESTS ${name})
    set_property(GLOBAL PROPERTY QVX_SHARED_TEST_LABEL_${name} ${T_LABEL})
    set_property(GLOBAL PROPERTY QVX_SHARED_TEST_UNITY_${name} ${T_UNITY})
endfunction()

function(unit_test_binary name label unity sources libs)
    add_executable(${name} ${sources})
    if(unity)
        unity_batches(${name} ${unity})
    endif()
    target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(NOT QVX_SANITIZE)
        # Linked whole, every test binary would carry its own copy of the libraries' debug
        # information (a few hundred MB each); the objects keep theirs for the debugger, and the
        # sanitizers' build keeps it for their reports.
        target_link_options(${name} PRIVATE -Wl,--strip-debug)
    endif()
    # QVX_TEST_BINARY: what scripts/check-leftovers names a process left behind after.
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${label} ENVIRONMENT QVX_TEST_BINARY=${name}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        DISCOVERY_TIMEOUT 60)
    set_property(GLOBAL APPEND PROPERTY QVX_TESTS_${label} ${name})
    set_property(GLOBAL APPEND PROPERTY QVX_TEST_LABELS ${label})
endfunction()

# The shared test binaries, then the tests_<layer> targets, once every test is declared.
function(add_test_groups)
    get_property(shared GLOBAL PROPERTY QVX_SHARED_TESTS)
    foreach(name ${shared})
        get_property(label GLOBAL PROPERTY QVX_SHARED_TEST_LABEL_${name})
        get_property(unity GLOBAL PROPERTY QVX_SHARED_TEST_UNITY_${name})
        get_property(sources GLOBAL PROPERTY QVX_SHARED_TEST_SOURCES_${name})
        get_property(parts GLOBAL PROPERTY QVX_SHARED_TEST_PARTS_${name})
        get_property(folders GLOBAL PROPERTY QVX_SHARED_TEST_FOLDERS_${name})
        unit_test_binary(${name} ${label} "${unity}" "${sources}" "${parts}")
        # What a folder says of its sources' batches and options, there as for a binary of its own.
        foreach(source folder IN ZIP_LISTS sources folders)
            foreach(property SKIP_UNITY_BUILD_INCLUSION UNITY_GROUP COMPILE_OPTIONS)
                get_source_file_property(value ${source} DIRECTORY ${folder} ${property})
                if(value)
                    set_source_files_properties(${source} TARGET_DIRECTORY ${name} PROPERTIES ${property} "${value}")
                endif()
            endforeach()
        endforeach()
        # An object library's objects go only into a target that links it itself, not through a
        # part (the screens' table registers its screens from those objects).
        foreach(part ${parts})
            get_target_property(libs ${part} INTERFACE_LINK_LIBRARIES)
            foreach(lib ${libs})
                if(TARGET ${lib})
                    get_target_property(type ${lib} TYPE)
                    if(type STREQUAL "OBJECT_LIBRARY")
                        target_link_libraries(${name} PRIVATE ${lib})
                    endif()
                endif()
            endforeach()
        endforeach()
    endforeach()
    get_property(labels GLOBAL PROPERTY QVX_TEST_LABELS)
    list(REMOVE_DUPLICATES labels)
    foreach(label ${labels})
        get_property(tests GLOBAL PROPERTY QVX_TESTS_${label})
        add_custom_target(tests_${label} DEPENDS ${tests})
    endforeach()
endfunction()

# asio_coroutine_files(<target> <files...>): g++ 12 warns falsely (-Wmismatched-new-delete)
# on the frame allocator of Asio's coroutines in some of the files that define them; the
# warning is switched off in those files of that target only.
function(asio_coroutine_files target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
    endif()
endfunction()

# The tests and tools link with lld where it is there: the default linker took 8.8 s of CPU for a
# test over the whole application, lld 3.4, and a build makes some forty test and tool links. The
# application keeps the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QVX_HAVE_LLD)

# The helpers only the tests and the tools link.
set(QVX_TEST_ONLY_LIBRARIES test_support test_engine_double core_testing ui_x11_testing screens screens_table
    ui_gallery widgets_gallery bench_report)
# Of those, the ones no benchmark runs.
set(QVX_TEST_ONLY_OPTIMISED_LESS test_support core_testing ui_x11_testing screens screens_table)

# The tools (screens, galleries, benchmarks, the command-line client) link without the libraries'
# debug information, as the tests do: some 290 MB each otherwise. Symbols stay, so perf still
# names functions. The application itself keeps its line tables for crash reports.
# Their own sources and the tests' compile without it: the link would drop it, and the line tables
# of their templates' names are nearly all of each object and some 5 % of its compile.
function(strip_tool_executables dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
        # Sanitized, the tests' own sources compile at -O0: the checks grow every template the
        # tests instantiate, and the optimiser's passes over them were some fifth of a test unit's
        # CPU (the libraries they test stay -O1). They keep their line tables for the reports.
        if(QVX_SANITIZE)
            if(out STREQUAL "${CMAKE_BINARY_DIR}/tests" OR t IN_LIST QVX_TEST_ONLY_OPTIMISED_LESS)
                target_compile_options(${t} PRIVATE -O0)
            endif()
            continue()
        endif()
        if(type STREQUAL "EXECUTABLE" AND NOT t STREQUAL "velquin-desktop" AND NOT out STREQUAL "${CMAKE_BINARY_DIR}/tests")
            target_link_options(${t} PRIVATE -Wl,--strip-debug)
        endif()
        if((type STREQUAL "EXECUTABLE" AND NOT t STREQUAL "velquin-desktop") OR t IN_LIST QVX_TEST_ONLY_LIBRARIES)
            target_compile_options(${t} PRIVATE -g0)
        endif()
        # The tests' own sources are nearly all parsing and instantiating; what they measure and
        # check is in the libraries, built -O2. -Og compiles a test's unit in two thirds of the time.
        # What the benchmarks run (the engine double, the galleries, their harness) stays -O2.
        if(out STREQUAL "${CMAKE_BINARY_DIR}/tests" OR t IN_LIST QVX_TEST_ONLY_OPTIMISED_LESS)
            target_compile_options(${t} PRIVATE -Og)
        endif()
        if(type STREQUAL "EXECUTABLE" AND NOT t STREQUAL "velquin-desktop" AND QVX_HAVE_LLD)
            target_link_options(${t} PRIVATE -fuse-ld=lld)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        strip_tool_executables(${sub})
    endforeach()
endfunction()
