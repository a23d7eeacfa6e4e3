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
    // One stand-in script for window.webkit.messageHandlers[HANDLER], in the page's world;
    // `constants` name HANDLER and REQUEST among their own. `body` defines postMessage(body),
    // the handler's one function, and listens for the replies; around it, what every stand-in
    // does the same way:
    // - before it: when the page has a handler of that name already, the script does nothing.
    //   `body` may call
    //     dispatchPost(resolve, reject, detailOf, unavailable): keeps the post waiting under a
    //       new number `id` and dispatches a cancelable REQUEST event with the detail
    //       detailOf(id) on the window; a relay takes a post by cancelling its event, and a
    //       post none takes stops waiting and is rejected with unavailable();
    //     takeWaiting(id): the waiting post {resolve, reject} numbered `id`, which stops
    //       waiting; undefined when none waits under that number.
    // - after it: installs {postMessage}, frozen, as the handler: into the page's
    //   window.webkit.messageHandlers when there is one, else as a frozen window.webkit of its
    //   own that holds only the handler.
    static std::string standIn(Constants constants, std::string_view body);
};

} // namespace penvarro::editor
