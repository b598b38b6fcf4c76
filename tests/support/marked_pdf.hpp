#pragma once

// A PDF of many letter pages written by hand, each page marked with a small square of its own so
// that no two draw alike: long documents for the file pane without a PDF library.

#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

inline std::string marked_pdf(int pages)
{
    std::vector<std::string> objects = { "<< /Type /Catalog /Pages 2 0 R >>", "" };
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        auto page = objects.size() + 1;
        std::string mark
            = std::to_string(20 + i % 500) + " " + std::to_string(20 + i / 500 * 20) + " 8 8 re f";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
            + std::to_string(page + 1) + " 0 R >>");
        objects.push_back(
            "<< /Length " + std::to_string(mark.size()) + " >>\nstream\n" + mark + "\nendstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    auto xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
}

}
