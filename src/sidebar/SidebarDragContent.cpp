/*
 * Converts between file lists and the formats a drag offers. makeProvider offers the same files in
 * four forms; on the receiving side, the deserializers turn text formats into boxed strings of two
 * distinct types, and read tells by the value's type which form arrived. Each value type function
 * registers its deserializer on first use, so a receiver obtains its types from them.
 */
#include "sidebar/SidebarDragContent.h"

#include <memory>

#include "platform/gtk/ContentFileURLs.h"
#include "sidebar/SidebarTreeAdapter.h"

namespace penvarro::sidebar::SidebarDragContent {

namespace {

gpointer copyText(gconstpointer text) {
    return g_strdup(static_cast<const char*>(text));
}

GType registerTextType(const char* name) {
    // The boxed value is a plain C string, copied with g_strdup and released with g_free. GType
    // names are unique in a process, so each name may be registered only once.
    return g_boxed_type_register_static(
        name, reinterpret_cast<GBoxedCopyFunc>(+[](gpointer text) -> gpointer { return copyText(text); }), g_free);
}

GdkContentProvider* textProvider(const char* mimeType, const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes(mimeType, bytes);
    g_bytes_unref(bytes);
    return provider;
}

// Reads the offered bytes whole into a value of the deserializer's type.
void deserializeText(GdkContentDeserializer* deserializer) {
    GOutputStream* memory = g_memory_output_stream_new_resizable();
    // Runs asynchronously, so the deserializer travels as user data and the callback must end it
    // with either an error or a success. Closing both streams is part of the splice.
    g_output_stream_splice_async(
        memory, gdk_content_deserializer_get_input_stream(deserializer),
        static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                              G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        gdk_content_deserializer_get_priority(deserializer), gdk_content_deserializer_get_cancellable(deserializer),
        +[](GObject* target, GAsyncResult* result, gpointer data) {
            auto* deserializer = static_cast<GdkContentDeserializer*>(data);
            GError* error = nullptr;
            if (g_output_stream_splice_finish(G_OUTPUT_STREAM(target), result, &error) < 0) {
                // The deserializer takes over the error, so it is not freed here.
                gdk_content_deserializer_return_error(deserializer, error);
                g_object_unref(target);
                return;
            }
            auto* memory = G_MEMORY_OUTPUT_STREAM(target);
            // The stream's data has no terminating zero, so the copy adds one. The data size is
            // the number of bytes written, not the size of the buffer, which may be larger.
            char* text = g_strndup(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                   g_memory_output_stream_get_data_size(memory));
            // The value takes ownership of the text, which is a copy and so outlives the stream
            // released next.
            g_value_take_boxed(gdk_content_deserializer_get_value(deserializer), text);
            g_object_unref(target);
            // Comes last, because the deserializer may be gone once it has reported its result.
            gdk_content_deserializer_return_success(deserializer);
        },
        deserializer);
}

std::string uriListOf(const std::vector<platform::FileURL>& urls) {
    std::string list;
    // Each address ends in CRLF, the last one included, as text/uri-list expects.
    for (const auto& url : urls) list += url.absoluteString() + "\r\n";
    return list;
}

} // namespace

GType fileMoveValueType() {
    // The static initializer runs once, which keeps the type and its deserializer from being
    // registered twice.
    static const GType type = [] {
        GType made = registerTextType("PenvarroSidebarFileMove");
        gdk_content_register_deserializer(SidebarTreeAdapter::fileMoveContentType, made, deserializeText, nullptr,
                                          nullptr);
        return made;
    }();
    return type;
}

GType uriListTextValueType() {
    static const GType type = [] {
        GType made = registerTextType("PenvarroURIListText");
        gdk_content_register_deserializer("text/uri-list", made, deserializeText, nullptr, nullptr);
        return made;
    }();
    return type;
}

GdkContentProvider* makeProvider(const std::vector<platform::FileURL>& urls) {
    const std::string list = uriListOf(urls);
    GSList* files = nullptr;
    std::string paths;
    for (const auto& url : urls) {
        files = g_slist_append(files, g_file_new_for_path(url.path().c_str()));
        // Newlines go only between paths: /a and /b give "/a\n/b".
        paths += (paths.empty() ? "" : "\n") + url.path();
    }
    GdkFileList* fileList = gdk_file_list_new_from_list(files);
    // The file list holds its own references, so the list and the references made above are
    // released.
    g_slist_free_full(files, g_object_unref);
    // The same files as a private move format, a GDK file list, a URI list and plain paths, so
    // that different receivers find a form they can read.
    GdkContentProvider* parts[] = {
        textProvider(SidebarTreeAdapter::fileMoveContentType, list),
        gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, fileList),
        textProvider("text/uri-list", list),
        textProvider("text/plain;charset=utf-8", paths),
    };
    // The typed provider made its own copy of the boxed list. The union takes over the four
    // providers, so they are not released here.
    g_boxed_free(GDK_TYPE_FILE_LIST, fileList);
    return gdk_content_provider_new_union(parts, G_N_ELEMENTS(parts));
}

SidebarFileTreeRules::DragContent read(const GValue* value, GdkDrop* drop) {
    SidebarFileTreeRules::DragContent content;
    // Looks only at the formats on offer, so a pin row is noticed even when no value came with the
    // drop.
    if (drop)
        content.carriesPinnedLocationRow = gdk_content_formats_contain_mime_type(
            gdk_drop_get_formats(drop), SidebarTreeAdapter::pinnedLocationRowContentType);
    if (!value || !G_IS_VALUE(value)) return content;
    if (G_VALUE_HOLDS(value, fileMoveValueType())) {
        // The text is kept as it arrived; a null string leaves fileMove unset.
        if (const auto* text = static_cast<const char*>(g_value_get_boxed(value))) content.fileMove = std::string(text);
    } else if (G_VALUE_HOLDS(value, uriListTextValueType())) {
        if (const auto* text = static_cast<const char*>(g_value_get_boxed(value)))
            content.fileList = platform::gtk::parseURIList(text);
    } else {
        // Values of other types, such as a GDK file list, are converted by the platform helper.
        content.fileList = platform::gtk::contentValueURIs(value);
    }
    return content;
}

} // namespace penvarro::sidebar::SidebarDragContent
