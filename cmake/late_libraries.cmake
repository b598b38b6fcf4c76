# Lists the libraries a program opens late, where a packager reads them: each table's file
# (base/lazy_calls.inc) and each QVX_LATE_LIBRARY (base/late_library.hpp) is kept in the executable's
# file as "qvx-late-library:<file>", read here into OUT, one file a line, sorted. Where README names
# one of them nowhere, the build says so and stops: the README's run-time needs list them all.
#     cmake -DPROGRAM=<executable> -DOUT=<list> -DREADME=<README.md> -P late_libraries.cmake
file(STRINGS "${PROGRAM}" marks REGEX "^qvx-late-library:")
set(files "")
foreach(mark ${marks})
    string(REPLACE "qvx-late-library:" "" name "${mark}")
    list(APPEND files "${name}")
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)
set(text "")
foreach(name ${files})
    string(APPEND text "${name}\n")
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
if(README)
    file(READ "${README}" readme)
    foreach(name ${files})
        string(FIND "${readme}" "`${name}`" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${PROGRAM} opens ${name} late, which README.md's run-time needs do not name")
        endif()
    endforeach()
endif()
