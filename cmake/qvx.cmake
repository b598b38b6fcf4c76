# add_unit_test(NAME LABEL <layer> SOURCES <files...> LIBS <libs...>)
# One test binary per call, discovered by GoogleTest and labelled by layer; tests_<layer>
# builds every test binary of the layer.
function(add_unit_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(NOT QVX_SANITIZE)
        # Linked whole, every test binary would carry its own copy of the libraries' debug
        # information (a few hundred MB each); the objects keep theirs for the debugger, and the
        # sanitizers' build keeps it for their reports.
        target_link_options(${name} PRIVATE -Wl,--strip-debug)
    endif()
    # QVX_TEST_BINARY: what scripts/check-leftovers names a process left behind after.
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${T_LABEL} ENVIRONMENT QVX_TEST_BINARY=${name}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        DISCOVERY_TIMEOUT 60)
    set_property(GLOBAL APPEND PROPERTY QVX_TESTS_${T_LABEL} ${name})
    set_property(GLOBAL APPEND PROPERTY QVX_TEST_LABELS ${T_LABEL})
endfunction()

# The tests_<layer> targets, once every test is declared.
function(add_test_groups)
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

# The tools (screens, galleries, benchmarks, the command-line client) link without the libraries'
# debug information, as the tests do: some 290 MB each otherwise. Symbols stay, so perf still
# names functions. The application itself keeps its line tables for crash reports.
function(strip_tool_executables dir)
    if(QVX_SANITIZE)
        return()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
        if(type STREQUAL "EXECUTABLE" AND NOT t STREQUAL "velquin-desktop" AND NOT out STREQUAL "${CMAKE_BINARY_DIR}/tests")
            target_link_options(${t} PRIVATE -Wl,--strip-debug)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        strip_tool_executables(${sub})
    endforeach()
endfunction()
