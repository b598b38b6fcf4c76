#pragma once

#include <string>

namespace base::json {

// The record number form: the shortest digits that read back as the same double; a
// whole value keeps ".0" (3 -> "3.0"); below 1e-6 or from 1e21 on, the exponent form
// "1.5e+300" / "1e-300". Not finite -> "null".
std::string format_double(double);
void format_double_to(std::string& out, double);

}
