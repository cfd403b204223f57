#pragma once

// Renders a root component to a whole HTML document, for the pages of the
// local listener:
//
//   <!DOCTYPE html><html><head><meta charset="utf-8">{head elements}</head>
//   <body><div id="main">{tree}</div>{server data}</body></html>
//
// An element marked data-tessarin-shadow (a message body) holds its children
// in a declarative shadow root, <template shadowrootmode="open">, as the
// window's bridge gives it one: the message's styles apply inside only.
//
// Tasks, effects and server-data fetches run on the given executor; before
// the page is written, `run_loop` is called to run that executor until
// `done()` holds (no fetch pending and no flush queued). A run loop that
// gives up early (a timeout) gets the page as it stands, with suspended
// components empty. The executor must belong to the calling thread.
//
// The server-data slots are embedded as
//   <script id="tessarin-server-data" type="application/json">["<base64>",...]</script>
// Scripts do not run here: run_script is dropped, eval and bounding_rect fail.

#include <functional>
#include <string>

#include "async/executor.h"
#include "ui/engine/component.h"
#include "ui/engine/node.h"

namespace tessarin::ui {

class StringHost {
public:
    using RunLoop = std::function<void(const std::function<bool()>& done)>;

    StringHost(async::Executor& executor, RunLoop run_loop);

    template <class C>
    std::string render(std::string path, typename C::props_type props = {}) {
        return render_node(std::move(path), component<C>(std::move(props)));
    }
    // `path` is the start location of the router (the request's path).
    std::string render_node(std::string path, Node root);

private:
    async::Executor& executor_;
    RunLoop run_loop_;
};

}  // namespace tessarin::ui
