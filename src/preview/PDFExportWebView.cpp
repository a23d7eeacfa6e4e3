#include "preview/PDFExportWebView.h"

#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "platform/MainLoopSource.h"
#include "preview/PDFExportFlow.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace penvarro::preview {

const char* const kPDFExportPrepareScript = "if (!window.penvarroPDFExport?.prepare) {\n"
                                            "  throw new Error(\"penvarroPDFExport.prepare is unavailable\");\n"
                                            "}\n"
                                            "return JSON.stringify(await window.penvarroPDFExport.prepare(options));";
const char* const kPDFExportPaginateScript = "if (!window.penvarroPDFExport?.paginate) {\n"
                                             "  throw new Error(\"penvarroPDFExport.paginate is unavailable\");\n"
                                             "}\n"
                                             "return await window.penvarroPDFExport.paginate({ ends });";
const char* const kPDFExportShowSliceScript = "if (!window.penvarroPDFExport?.showSlice) {\n"
                                              "  throw new Error(\"penvarroPDFExport.showSlice is unavailable\");\n"
                                              "}\n"
                                              "return await window.penvarroPDFExport.showSlice({ y, height });";
const char* const kPDFExportFinishScript = "if (window.penvarroPDFExport?.finish) {\n"
                                           "  await window.penvarroPDFExport.finish();\n"
                                           "}\n"
                                           "return true;";

namespace {

using Answer = editor::WebModuleBridge::Answer;

// Points of printed output per CSS pixel of the layout (WebKitGTK's printing, measured).
constexpr double kWebKitPrintScale = 0.8;

// GTK's print-to-file printer adds every file it writes to the desktop's recently used files, a
// moment after the print has ended (once a look-up of the file's type has come back). The
// printed file is a private step of the export, so its entry is taken out as soon as it shows
// up: checked every few milliseconds ahead of ordinary main-loop work, well within the quarter
// second after which GTK writes a change to the list, so it never reaches the disk.
platform::Task<void> keepOutOfRecentFiles(std::string uri) {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean enabled = TRUE;
    if (settings) g_object_get(settings, "gtk-recent-files-enabled", &enabled, nullptr);
    if (!enabled || uri.empty()) co_return; // GTK writes no entries then

    struct Watch {
        std::string uri;
        std::optional<platform::Continuation<void>> done;
        std::chrono::steady_clock::time_point giveUp;
        static gboolean check(gpointer data) {
            Watch* watch = static_cast<std::shared_ptr<Watch>*>(data)->get();
            GtkRecentManager* recent = gtk_recent_manager_get_default();
            if (GtkRecentInfo* info = gtk_recent_manager_lookup_item(recent, watch->uri.c_str(), nullptr)) {
                gtk_recent_info_unref(info);
                gtk_recent_manager_remove_item(recent, watch->uri.c_str(), nullptr);
                watch->done->resume();
                return G_SOURCE_REMOVE;
            }
            if (std::chrono::steady_clock::now() < watch->giveUp) return G_SOURCE_CONTINUE;
            watch->done->resume();
            return G_SOURCE_REMOVE;
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->uri = std::move(uri);
    watch->giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    co_await platform::withContinuation<void>([&](platform::Continuation<void> done) {
        watch->done.emplace(std::move(done));
        platform::addTimeout(
            "PDFExportWebView watch", 4, &Watch::check, new std::shared_ptr<Watch>(watch),
            [](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); }, G_PRIORITY_HIGH);
    });
}

class WebViewExportPage final : public PDFExportPage {
public:
    explicit WebViewExportPage(std::shared_ptr<editor::EditorWebView> view) : view_(std::move(view)) {}

    platform::Task<std::optional<nlohmann::json>> prepare(double contentWidth) override {
        nlohmann::json arguments = nlohmann::json::object();
        arguments["options"]["contentWidth"] = std::max(contentWidth, 1.0);
        // The layout's measures cross as one JSON text: as an object, WebKit would build them
        // again value by value in the program's own script context, on the main thread (about
        // a third of a second for a 500-page document).
        auto answer = co_await run(kPDFExportPrepareScript, std::move(arguments));
        if (answer && answer->is_string()) {
            auto parsed = nlohmann::json::parse(answer->get_ref<const std::string&>(), nullptr, false);
            if (parsed.is_discarded()) co_return std::nullopt;
            co_return parsed;
        }
        co_return answer;
    }

    platform::Task<std::vector<double>> paginate(std::vector<double> ends) override {
        nlohmann::json arguments = nlohmann::json::object();
        arguments["ends"] = ends;
        const Answer answer = co_await run(kPDFExportPaginateScript, std::move(arguments));
        // One start per end; anything else the page answers leaves the pages where they were cut.
        std::vector<double> starts = ends;
        if (answer && answer->is_array() && answer->size() == ends.size()) {
            for (std::size_t i = 0; i < ends.size(); ++i) {
                if ((*answer)[i].is_number()) starts[i] = (*answer)[i].get<double>();
            }
        }
        co_return starts;
    }

    platform::Task<double> print(std::string path, double pageHeight) override {
        // WebKit lays the document out again for printing, 1.25 CSS pixels per point of paper
        // width (its smallest shrink factor), and prints it at 0.8 points per pixel unless the
        // content is wider than that layout. Paper 1,000 points wide leaves 1,250 pixels for the
        // 800-pixel export layout. Paper heights come out in whole points, so the paper is a
        // little taller than a page: each page ends at its mark, never at the paper's edge.
        const double paperWidth = 1000;
        const double paperHeight = std::ceil(pageHeight * kWebKitPrintScale) + 2;

        WebKitWebView* webView = view_->webView();
        if (!webView) throw PDFExportError::editorBridgeUnavailable();
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        const std::string fileURI = uri ? uri : "";
        g_free(uri);
        if (fileURI.empty()) throw PDFExportError::emptyPDFChunk();
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, fileURI.c_str());
        GtkPaperSize* paper = gtk_paper_size_new_custom("penvarro-pdf-export", "PDF export", paperWidth, paperHeight,
                                                        GTK_UNIT_POINTS);
        GtkPageSetup* setup = gtk_page_setup_new();
        gtk_page_setup_set_paper_size(setup, paper);
        gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_POINTS);
        gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_POINTS);
        gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_POINTS);
        gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_POINTS);
        WebKitPrintOperation* operation = webkit_print_operation_new(webView);
        webkit_print_operation_set_print_settings(operation, settings);
        webkit_print_operation_set_page_setup(operation, setup);
        gtk_paper_size_free(paper);
        g_object_unref(setup);
        g_object_unref(settings);

        struct Wait {
            std::optional<platform::Continuation<void>> done;
            static void failed(WebKitPrintOperation*, GError* error, gpointer data) {
                auto* wait = static_cast<Wait*>(data);
                wait->done->resumeThrowing(std::make_exception_ptr(std::runtime_error(error->message)));
            }
            static void finished(WebKitPrintOperation*, gpointer data) { static_cast<Wait*>(data)->done->resume(); }
        };
        Wait wait;
        gulong failedId = 0;
        gulong finishedId = 0;
        std::exception_ptr failure;
        try {
            co_await platform::withContinuation<void>([&](platform::Continuation<void> done) {
                wait.done.emplace(std::move(done));
                failedId = g_signal_connect(operation, "failed", G_CALLBACK(Wait::failed), &wait);
                finishedId = g_signal_connect(operation, "finished", G_CALLBACK(Wait::finished), &wait);
                webkit_print_operation_print(operation);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        g_signal_handler_disconnect(operation, failedId);
        g_signal_handler_disconnect(operation, finishedId);
        g_object_unref(operation);
        co_await keepOutOfRecentFiles(fileURI);
        if (failure) std::rethrow_exception(failure);
        co_return kWebKitPrintScale;
    }

    platform::Task<void> showSlice(PDFExportRect slice) override {
        nlohmann::json arguments = nlohmann::json::object();
        arguments["y"] = slice.y;
        arguments["height"] = slice.height;
        co_await run(kPDFExportShowSliceScript, std::move(arguments));
    }

    platform::Task<void> finish() override { co_await run(kPDFExportFinishScript, nlohmann::json::object()); }

private:
    platform::Task<Answer> run(const char* script, nlohmann::json arguments) {
        const auto& bridge = view_->bridge();
        if (!bridge) throw PDFExportError::editorBridgeUnavailable();
        auto outcome = co_await platform::withContinuation<editor::WebModuleBridge::Outcome<Answer>>(
            [&](platform::Continuation<editor::WebModuleBridge::Outcome<Answer>> done) {
                bridge->runModuleScript(script, arguments, [done](editor::WebModuleBridge::Outcome<Answer> o) {
                    done.resume(std::move(o));
                });
            });
        if (!outcome) throw std::runtime_error(outcome.error().message);
        co_return std::move(*outcome);
    }

    std::shared_ptr<editor::EditorWebView> view_;
};

} // namespace

std::unique_ptr<PDFExportPage> makeWebViewPDFExportPage(std::shared_ptr<editor::EditorWebView> view) {
    return std::make_unique<WebViewExportPage>(std::move(view));
}

platform::Task<std::string> exportDocumentPDF(std::shared_ptr<editor::EditorWebView> view,
                                              std::vector<PDFExportLeftOutPicture>* picturesLeftOut) {
    WebViewExportPage page(std::move(view));
    co_return co_await runPDFExport(page, picturesLeftOut);
}

} // namespace penvarro::preview
