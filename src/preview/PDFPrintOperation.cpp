/*
 * Prints a PDF by composing a new file laid out on the chosen paper and giving it to a GTK print
 * job. The entry point is a coroutine: it reads the page sizes in the background, awaits the
 * dialog, turns the answer into a flat list of sheets, has them composed and written to a
 * temporary file, then awaits the sending. Page choice, order, copies and scale are applied here,
 * so the job gets settings with those reset; changing one half without the other would apply them
 * twice or not at all. The chosen settings outlast a successful print and fill in the next dialog.
 */
#include "preview/PDFPrintOperation.h"

#include "platform/Log.h"
#include "preview/PDFRenderSession.h"
#include "preview/PrivateTemporaryFolder.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace penvarro::preview {

namespace {

const platform::Logger& pDFPrintOperationLog() {
    static const platform::Logger log{"com.penvarro.app", "Print"};
    return log;
}

// The printer and paper chosen last, for the next print of the session.
GtkPrintSettings*& sessionPrintSettings() {
    // Null until a first print has succeeded. The pointer owns one reference, and it is returned
    // by reference so that the caller can replace it.
    static GtkPrintSettings* settings = nullptr;
    return settings;
}

template <class T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
// Takes over one reference and drops it at the end. A pointer GTK only lends must go through
// g_object_ref before it is stored in one.
template <class T>
using GObjectOwner = std::unique_ptr<T, GObjectDeleter<T>>;

// What the dialog answered: the printer, the settings and the paper, or nothing when cancelled.
struct PrintChoice {
    GObjectOwner<GtkPrinter> printer;
    GObjectOwner<GtkPrintSettings> settings;
    GObjectOwner<GtkPageSetup> pageSetup;
};

// What the program does itself of the dialog's choices (the printer is given the pages as they
// come out): which pages, even or odd ones, backwards, copies, collated, scaled. The pages come
// back in the order they are printed.
std::vector<int> printedPageOrder(GtkPrintSettings* settings, int pageCount) {
    std::vector<int> pages;
    // Ranges count from zero and include their end, and are cut to the document. Pages in
    // overlapping ranges come out once per range. Every mode other than ranges prints the whole
    // document.
    if (gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_RANGES) {
        int count = 0;
        GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
        for (int r = 0; r < count; ++r)
            for (int page = std::max(0, ranges[r].start); page <= std::min(ranges[r].end, pageCount - 1); ++page)
                pages.push_back(page);
        g_free(ranges);
    } else {
        for (int page = 0; page < pageCount; ++page) pages.push_back(page);
    }
    const auto set = gtk_print_settings_get_page_set(settings);
    // Parity goes by position in the chosen list, not by page number, and is settled before
    // reversing and copying. With indices 2 to 5 chosen, the even set keeps positions 2 and 4,
    // which are indices 3 and 5.
    if (set != GTK_PAGE_SET_ALL) {
        std::vector<int> kept;
        // Even and odd count the sheets as they come out, from one.
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (((i + 1) % 2 == 0) == (set == GTK_PAGE_SET_EVEN)) kept.push_back(pages[i]);
        pages = std::move(kept);
    }
    if (gtk_print_settings_get_reverse(settings)) std::reverse(pages.begin(), pages.end());
    const int copies = std::clamp(gtk_print_settings_get_n_copies(settings), 1, 1000);
    std::vector<int> order;
    // For pages 0, 1, 2 and two copies, collating gives 0 1 2 0 1 2, otherwise 0 0 1 1 2 2.
    if (gtk_print_settings_get_collate(settings)) {
        for (int copy = 0; copy < copies; ++copy) order.insert(order.end(), pages.begin(), pages.end());
    } else {
        for (int page : pages) order.insert(order.end(), static_cast<std::size_t>(copies), page);
    }
    return order;
}

// The settings the printer is given: what the program did itself is not done again.
GObjectOwner<GtkPrintSettings> jobSettings(GtkPrintSettings* chosen) {
    // Works on a copy, because the caller keeps the chosen settings for the next dialog and they
    // must still hold the user's own choices.
    GObjectOwner<GtkPrintSettings> settings(gtk_print_settings_copy(chosen));
    gtk_print_settings_set_print_pages(settings.get(), GTK_PRINT_PAGES_ALL);
    gtk_print_settings_set_page_set(settings.get(), GTK_PAGE_SET_ALL);
    gtk_print_settings_set_reverse(settings.get(), FALSE);
    gtk_print_settings_set_n_copies(settings.get(), 1);
    gtk_print_settings_set_collate(settings.get(), FALSE);
    // The zoom is already part of each composed page's transform.
    gtk_print_settings_set_scale(settings.get(), 100);
    return settings;
}

// Shows the dialog and suspends until it is answered. Any response but OK leaves all three members
// null, which the caller takes as cancelled. The job name is held by reference, so it has to
// outlive the task.
platform::Task<PrintChoice> askForPrinter(const std::string& jobName, GtkWindow* parent) {
    GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, parent);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    // A copy again, so that setting the file name below does not alter the kept settings.
    GObjectOwner<GtkPrintSettings> settings(sessionPrintSettings() ? gtk_print_settings_copy(sessionPrintSettings())
                                                                   : gtk_print_settings_new());
    // Print to File's file takes the job's name.
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_BASENAME, jobName.c_str());
    gtk_print_unix_dialog_set_settings(dialog, settings.get());
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    // Tells the dialog what the program handles itself, so these options can be offered even where
    // the printer's own driver lacks them.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog,
        GtkPrintCapabilities(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                             GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE |
                             GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS));
    auto start = [widget](platform::Continuation<int> cont) {
        // The continuation lives on the heap as the signal's user data; the closure's destroy
        // notifier deletes it when the handler goes away with the dialog.
        auto* held = new platform::Continuation<int>(std::move(cont));
        g_signal_connect_data(
            widget, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                static_cast<platform::Continuation<int>*>(data)->resume(response);
            }),
            held, [](gpointer data, GClosure*) { delete static_cast<platform::Continuation<int>*>(data); },
            GConnectFlags(0));
        gtk_window_present(GTK_WINDOW(widget));
    };
    const int response = co_await platform::withContinuation<int>(start);
    PrintChoice choice;
    if (response == GTK_RESPONSE_OK) {
        // The printer and page setup are lent by the dialog and need a reference of their own to
        // survive its destruction below. The settings come as a new object and are taken over as
        // they are.
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
            choice.printer.reset(GTK_PRINTER(g_object_ref(printer)));
        choice.settings.reset(gtk_print_unix_dialog_get_settings(dialog));
        if (GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog))
            choice.pageSetup.reset(GTK_PAGE_SETUP(g_object_ref(setup)));
    }
    gtk_window_destroy(GTK_WINDOW(widget));
    co_return choice;
}

} // namespace

platform::Task<void> printPDFPages(std::string pdf, std::string jobName, GtkWindow* parent) {
    // The pages' sizes, read by the decoder: this process never parses the PDF.
    auto read = [pdf]() {
        PDFRenderSession session(pdf, false);
        return session.open();
    };
    auto opened = co_await platform::runInBackground(std::move(read));
    if (!opened || opened->pageSizes.empty()) throw std::runtime_error("The pages could not be read.");
    const auto sizes = opened->pageSizes;

    auto ask = askForPrinter(jobName, parent);
    PrintChoice choice = co_await std::move(ask);
    if (!choice.printer || !choice.settings || !choice.pageSetup) co_return;

    // Each page as large as the paper allows (vectors kept, its proportions kept, centred), at
    // the dialog's scale.
    const double paperWidth = gtk_page_setup_get_paper_width(choice.pageSetup.get(), GTK_UNIT_POINTS);
    const double paperHeight = gtk_page_setup_get_paper_height(choice.pageSetup.get(), GTK_UNIT_POINTS);
    // The dialog's scale is a percentage, so the factor stays between 0.01 and 10.
    const double zoom = std::clamp(gtk_print_settings_get_scale(choice.settings.get()), 1.0, 1000.0) / 100;
    std::vector<PDFComposedPage> pages;
    for (int index : printedPageOrder(choice.settings.get(), static_cast<int>(sizes.size()))) {
        const auto& size = sizes[static_cast<std::size_t>(index)];
        PDFComposedPage page;
        page.width = paperWidth;
        page.height = paperHeight;
        page.sourcePage = index;
        page.clipWidth = paperWidth;
        page.clipHeight = paperHeight;
        // A page without a usable size is still added, without a transform of its own, which
        // avoids dividing by zero and keeps the sheet count.
        if (size.width > 0 && size.height > 0) {
            // The smaller ratio makes the whole page fit. A 612 × 792 page on 595 × 842 paper gets
            // 595 / 612, about 0.972, and becomes 595 × 770, shifted by 0 and 36. Above 100
            // percent the shifts can turn negative, which keeps the page centred while it
            // overflows the paper.
            const double scale = std::min(paperWidth / size.width, paperHeight / size.height) * zoom;
            page.translateX = (paperWidth - size.width * scale) / 2;
            page.translateY = (paperHeight - size.height * scale) / 2;
            page.scaleX = page.scaleY = scale;
        }
        pages.push_back(std::move(page));
    }
    // Reached, for example, when the even set is asked of a single page.
    if (pages.empty()) co_return;

    // The printing system is given a finished file (PostScript for a printer that takes no PDF,
    // or where Print to File is asked for it).
    const char* fileFormat = gtk_print_settings_get(choice.settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    const bool postScript = !gtk_printer_accepts_pdf(choice.printer.get()) ||
                            (fileFormat && std::string_view(fileFormat) == "ps");
    const int expected = static_cast<int>(sizes.size());
    // The bytes are moved, as this is their last use; the page list is copied, as its size is
    // logged at the end.
    auto compose = [pdf = std::move(pdf), pages, postScript, expected]() {
        return composePDF({{pdf, expected}}, pages, postScript ? PDFComposeFormat::postScript : PDFComposeFormat::pdf);
    };
    auto composed = co_await platform::runInBackground(std::move(compose));
    if (composed.outcome != platform::DecodeOutcome::decoded)
        throw std::runtime_error("The pages could not be drawn for printing.");

    // Has to stay alive until the job is sent, since the job's source file lies in it.
    PrivateTemporaryFolder folder("penvarro-print-XXXXXX");
    const auto file = folder.path() / (postScript ? "print.ps" : "print.pdf");
    {
        // The enclosing block closes the stream, and so flushes it, before the job opens the file.
        std::ofstream out(file, std::ios::binary);
        out.write(composed.bytes.data(), static_cast<std::streamsize>(composed.bytes.size()));
        if (!out.good()) throw std::runtime_error("The pages could not be written for printing.");
    }
    auto settings = jobSettings(choice.settings.get());
    GObjectOwner<GtkPrintJob> job(
        gtk_print_job_new(jobName.c_str(), choice.printer.get(), settings.get(), choice.pageSetup.get()));
    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(job.get(), file.c_str(), &error)) {
        // The message is copied before the error that owns it is freed.
        const std::string message = error ? error->message : "The printer failed.";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    // An empty string means success. The failure text is copied because GTK owns the error only
    // lent to the callback. The job is captured by reference and stays alive in the coroutine's
    // frame during the await.
    auto send = [&job](platform::Continuation<std::string> cont) {
        gtk_print_job_send(
            job.get(),
            +[](GtkPrintJob*, gpointer data, const GError* failure) {
                auto* held = static_cast<platform::Continuation<std::string>*>(data);
                held->resume(failure ? std::string(failure->message ? failure->message : "The printer failed.")
                                     : std::string());
            },
            new platform::Continuation<std::string>(std::move(cont)),
            [](gpointer data) { delete static_cast<platform::Continuation<std::string>*>(data); });
    };
    const std::string failure = co_await platform::withContinuation<std::string>(send);
    if (!failure.empty()) throw std::runtime_error(failure);

    // Reached only after a successful send, so a cancelled or failed print leaves the earlier
    // settings in place. The extra reference outlives the local choice.
    auto*& kept = sessionPrintSettings();
    if (kept) g_object_unref(kept);
    kept = GTK_PRINT_SETTINGS(g_object_ref(choice.settings.get()));
    // Counts sheets with copies included: three pages printed twice are logged as 6.
    pDFPrintOperationLog().notice("[Print] Printed {} pages", pages.size());
}

} // namespace penvarro::preview
