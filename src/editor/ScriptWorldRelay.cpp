#include "editor/ScriptWorldRelay.h"

namespace penvarro::editor {

std::string ScriptWorldRelay::quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string ScriptWorldRelay::script(Constants constants, std::string_view body) {
    std::string out = "(() => {\n";
    for (const auto& [name, value] : constants) out += "  const " + std::string(name) + " = " + value + ";\n";
    out += body;
    out += "})();";
    return out;
}

} // namespace penvarro::editor
