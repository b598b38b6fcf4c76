// md4c's parser, which the markdown blocks are read with (base/lazy_calls.inc): the first parse opens
// the library (base::LateLibrary), so start-up neither loads it nor relocates against it.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_md4c
    LAZY_CALL qvx_md4c, md_parse
    LAZY_END qvx_md4c, libmd4c.so.0
