// A library opened in a scope of its own for late_library_test.cpp: expat, which the tests do not link.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_own_test
    LAZY_CALL qvx_own_test, XML_ExpatVersion
    LAZY_CALL qvx_own_test, XML_ErrorString
    LAZY_END qvx_own_test, "libexpat.so.1", own
