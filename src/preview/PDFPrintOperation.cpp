#include "preview/PDFPrintOperation.h"

#include <poppler.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/Log.h"

namespace penvarro::preview {

namespace {

const platform::Logger& pDFPrintOperationLog() {
    static const platform::Logger log{"com.penvarro.app", "Print"};
    return log;
}

// The printer and paper chosen last, for the next print of the session.
GtkPrintSettings*& sessionPrintSettings() {
    static GtkPrintSettings* settings = nullptr;
    return settings;
}

// What one run of the dialog holds until GTK says it is done.
struct PrintRun {
    PopplerDocument* document = nullptr;
    platform::Continuation<void> finished;
    explicit PrintRun(platform::Continuation<void> cont) : finished(std::move(cont)) {}
    ~PrintRun() {
        if (document) g_object_unref(document);
    }
};

void drawPrintedPage(GtkPrintOperation*, GtkPrintContext* context, int index, gpointer data) {
    auto* run = static_cast<PrintRun*>(data);
    PopplerPage* page = poppler_document_get_page(run->document, index);
    if (!page) return;
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    const double paperWidth = gtk_print_context_get_width(context);
    const double paperHeight = gtk_print_context_get_height(context);
    if (width > 0 && height > 0 && paperWidth > 0 && paperHeight > 0) {
        const double scale = std::min(paperWidth / width, paperHeight / height);
        cairo_t* cr = gtk_print_context_get_cairo_context(context);
        cairo_save(cr);
        cairo_translate(cr, (paperWidth - width * scale) / 2, (paperHeight - height * scale) / 2);
        cairo_scale(cr, scale, scale);
        poppler_page_render_for_printing(page, cr);
        cairo_restore(cr);
    }
    g_object_unref(page);
}

void printRunDone(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer data) {
    std::unique_ptr<PrintRun> run(static_cast<PrintRun*>(data));
    g_signal_handlers_disconnect_by_data(operation, data);
    if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
        auto*& kept = sessionPrintSettings();
        if (kept) g_object_unref(kept);
        kept = GTK_PRINT_SETTINGS(g_object_ref(gtk_print_operation_get_print_settings(operation)));
        pDFPrintOperationLog().notice("[Print] Printed {} pages", poppler_document_get_n_pages(run->document));
    }
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        GError* error = nullptr;
        gtk_print_operation_get_error(operation, &error);
        const std::string message = error ? error->message : "The printer failed.";
        g_clear_error(&error);
        run->finished.resumeThrowing(std::make_exception_ptr(std::runtime_error(message)));
    } else {
        run->finished.resume();
    }
    g_object_unref(operation);
}

} // namespace

platform::Task<void> printPDFPages(std::string pdf, std::string jobName, GtkWindow* parent) {
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
    g_bytes_unref(bytes);
    if (!document) {
        const std::string message = error ? error->message : "The pages could not be read.";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    const int pages = poppler_document_get_n_pages(document);
    auto start = [&](platform::Continuation<void> cont) {
        auto* run = new PrintRun(std::move(cont));
        run->document = document;
        GtkPrintOperation* operation = gtk_print_operation_new();
        gtk_print_operation_set_job_name(operation, jobName.c_str());
        gtk_print_operation_set_n_pages(operation, std::max(pages, 1));
        gtk_print_operation_set_use_full_page(operation, TRUE);
        gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
        gtk_print_operation_set_show_progress(operation, TRUE);
        gtk_print_operation_set_allow_async(operation, TRUE);
        gtk_print_operation_set_embed_page_setup(operation, TRUE);
        if (auto* kept = sessionPrintSettings()) gtk_print_operation_set_print_settings(operation, kept);
        g_signal_connect(operation, "draw-page", G_CALLBACK(drawPrintedPage), run);
        g_signal_connect(operation, "done", G_CALLBACK(printRunDone), run);
        GError* runError = nullptr;
        const auto result = gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent,
                                                    &runError);
        // Anything but a job under way ended at once, without "done".
        if (result != GTK_PRINT_OPERATION_RESULT_IN_PROGRESS &&
            g_signal_handler_find(operation, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, run) != 0) {
            printRunDone(operation, runError ? GTK_PRINT_OPERATION_RESULT_ERROR : result, run);
        }
        g_clear_error(&runError);
    };
    co_await platform::withContinuation<void>(start);
}

} // namespace penvarro::preview
