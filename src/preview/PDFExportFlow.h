#pragma once
// The order of an export: the page lays the document out at the width between the page margins,
// the content is cut into pages of the height between them, the page marks the page ends (and
// says where each page then begins) and prints once into a private folder, the printed pages are
// assembled on a worker inside the margins, and the page leaves its export mode on every path. When the one print
// did not keep the pages where they were cut (content that cannot break there), each page is
// printed on its own instead, the page showing one slice at a time.

#include "platform/Async.h"
#include "preview/PDFExport.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace penvarro::preview {

// What the export needs of the editor page and its printer.
class PDFExportPage {
public:
    virtual ~PDFExportPage() = default;
    // Lays the document out at `contentWidth` and answers the page's reply (none when the page
    // answered nothing). A page exception propagates.
    virtual platform::Task<std::optional<nlohmann::json>> prepare(double contentWidth) = 0;
    // Makes every printed page after the first begin after the next of `ends` (content
    // coordinates, ascending), and answers where each of those pages begins: one content y per
    // end, below it by the space left out at the break, or above it where the end fell inside a
    // line that the page now begins with.
    virtual platform::Task<std::vector<double>> paginate(std::vector<double> ends) = 0;
    // Prints the prepared layout without a dialog as a PDF at `path`, on paper with no margins
    // that holds `pageHeight` content units and the layout's whole width, and answers the
    // printed points per content unit (only the printer side knows its scale).
    virtual platform::Task<double> print(std::string path, double pageHeight) = 0;
    // Shows only `slice` of the prepared layout, at the top of the page and without page marks,
    // so that the next print holds that slice alone.
    virtual platform::Task<void> showSlice(PDFExportRect slice) = 0;
    // Ends the page's export mode.
    virtual platform::Task<void> finish() = 0;
};

// Runs one export and answers the finished PDF's bytes; the pictures the page left out go to
// `picturesLeftOut` when it is given. The page's finish runs on every path; the private folder
// holding the printed file is removed on every path. When finishing fails after a good
// assembly, the bytes are dropped, finish is tried once more and the first finish error is
// thrown.
platform::Task<std::string> runPDFExport(PDFExportPage& page,
                                         std::vector<PDFExportLeftOutPicture>* picturesLeftOut = nullptr);

} // namespace penvarro::preview
