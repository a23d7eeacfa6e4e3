#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace penvarro::editor {

// What the page scripts share that carry a page's posts to a message handler in a script world
// of the program's own. Such a handler is out of the page's reach: the page posts to a stand-in
// in its own world, which hands each post on as one string in a DOM event to a relay in the
// handler's world; the relay posts it and hands the reply back the same way. The stand-in and
// its relay agree on the handler's name, the events' names and their bounds, given to both as
// one set of constants.
class ScriptWorldRelay {
public:
    using Constants = std::initializer_list<std::pair<std::string_view, std::string>>;

    // `text` as a JavaScript string literal (it holds no quote, backslash or line break).
    static std::string quoted(std::string_view text);
    // One script: `body` run at once in a function of its own, after a `const NAME = value;`
    // line for each of `constants` (values are JavaScript literals).
    static std::string script(Constants constants, std::string_view body);
};

} // namespace penvarro::editor
