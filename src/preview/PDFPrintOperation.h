#pragma once
// Printing a document: the pages its PDF export lays out (the rendered text, paged as the export
// pages it) go to GTK's print dialog, so that a print and an exported PDF look the same.

#include <gtk/gtk.h>

#include <string>

#include "platform/Async.h"

namespace penvarro::preview {

// Shows GTK's print dialog, modal to `parent`, for the pages of `pdf` (a PDF's bytes) and prints
// them, each drawn as large as the paper allows (vectors kept, its proportions kept, centred).
// `jobName` names the job (and Print to File's file). The printer settings chosen are kept for
// the next print of the session. Ends once the dialog was cancelled or the pages were handed on;
// throws std::runtime_error when the PDF cannot be read or the printing failed.
platform::Task<void> printPDFPages(std::string pdf, std::string jobName, GtkWindow* parent);

} // namespace penvarro::preview
