#pragma once
// Exports the document shown in an editor web view as a paged PDF: the page lays it out for
// export, WebKit prints that layout once without a dialog, and the printed pages are assembled
// with their links (see PDFExportFlow.h).

#include "platform/Async.h"
#include "preview/PDFExportFlow.h"

#include <memory>
#include <string>
#include <vector>

namespace penvarro::editor {
class EditorWebView;
}

namespace penvarro::preview {

// The page calls of an export, run in the editor page's own script world.
extern const char* const kPDFExportPrepareScript;
extern const char* const kPDFExportPaginateScript;
extern const char* const kPDFExportShowSliceScript;
extern const char* const kPDFExportFinishScript;

// The export's calls on `view`'s page and its printer (what exportDocumentPDF runs through
// runPDFExport; the benchmarks time its steps one by one).
std::unique_ptr<PDFExportPage> makeWebViewPDFExportPage(std::shared_ptr<editor::EditorWebView> view);

// The finished PDF's bytes; the pictures the page left out go to `picturesLeftOut` when it is
// given. The page leaves its export mode on every path. Throws PDFExportError, the page's own
// exception, or the printer's failure.
platform::Task<std::string> exportDocumentPDF(std::shared_ptr<editor::EditorWebView> view,
                                              std::vector<PDFExportLeftOutPicture>* picturesLeftOut = nullptr);

} // namespace penvarro::preview
