// Libraries opened late for late_library_test.cpp: expat, which the tests do not link, in a scope
// of its own.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_own_test
    LAZY_CALL qvx_own_test, XML_ExpatVersion
    LAZY_CALL qvx_own_test, XML_ErrorString
    LAZY_END qvx_own_test, "libexpat.so.1", own

// A library that is nowhere, and one (zlib) that lacks one of the table's functions.
    LAZY_BEGIN qvx_nowhere_test
    LAZY_CALL qvx_nowhere_test, qvx_nowhere_count
    LAZY_CALL qvx_nowhere_test, qvx_nowhere_ratio
    LAZY_END qvx_nowhere_test, "libqvx-nowhere.so.0"

    LAZY_BEGIN qvx_lacking_test
    LAZY_CALL qvx_lacking_test, zlibVersion
    LAZY_CALL qvx_lacking_test, qvx_zlib_has_none
    LAZY_END qvx_lacking_test, "libz.so.1", own
