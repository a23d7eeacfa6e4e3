#pragma once
// Runs the built penvarro-preview program.

#include <glib.h>

#include <map>
#include <string>
#include <vector>

namespace penvarro::test {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args`; `environment` entries replace or add variables.
inline ProgramRun runPreviewProgram(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> argvStore{PENVARRO_PREVIEW_PROGRAM};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const auto& [name, value] : environment) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    gsize outLength = 0;
    ProgramRun run;
    GError* error = nullptr;
    // Standard output may hold NUL bytes only as escapes, so text is fine.
    if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait, &error)) {
        run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        run.out = out ? out : "";
        run.err = err ? err : "";
        (void)outLength;
    } else {
        run.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
    }
    g_free(out);
    g_free(err);
    g_strfreev(envp);
    return run;
}

// The text and language the page's setContent call receives, read back from the page.
inline std::string injectedBlock(const std::string& page) {
    const auto at = page.rfind("<script>window.applyPreviewAppearance(");
    return at == std::string::npos ? std::string() : page.substr(at);
}

} // namespace penvarro::test
