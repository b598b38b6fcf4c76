# add_unit_test(NAME LABEL <layer> SOURCES <files...> LIBS <libs...>)
# One test binary per call, discovered by GoogleTest and labelled by layer.
function(add_unit_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${T_LABEL}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        DISCOVERY_TIMEOUT 60)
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
