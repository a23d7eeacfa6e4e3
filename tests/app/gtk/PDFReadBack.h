#pragma once
// Reading back a PDF the program wrote (an exported document, a print to a file) with poppler.

#include <glib.h>
#include <poppler.h>

#include <filesystem>
#include <string>

namespace penvarro::test {

// The text of page `index` (from 0) of `doc`.
inline std::string pdfPageText(PopplerDocument* doc, int index) {
    PopplerPage* page = poppler_document_get_page(doc, index);
    if (!page) return {};
    char* text = poppler_page_get_text(page);
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(page);
    return result;
}

// The PDF at `path`; null when it cannot be read. The caller unrefs it.
inline PopplerDocument* openPDF(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    return doc;
}

} // namespace penvarro::test
