#pragma once

// The web view host: turns each flush into ONE JSON message for the page's
// bridge script (assets/bridge.js) and takes the page's messages back. It
// knows nothing of GTK; the shell supplies the transport.
//
// Shell side:
//   BridgeHost host(executor, [view](std::string json) {
//       // call window.__tessarin.apply(json) in the page, json passed as a
//       // string argument (apply accepts a JSON text or an object); the
//       // text is valid UTF-8 (broken bytes in it are replaced)
//   });
//   host.mount<App>();
//   // script message handler "tessarin": host.receive(<the posted string>)
//
// C++ -> page:  {"ops":[op, ...]}   each op an array, in order:
//   ["c", parent, before, strings, code(, listeners)]
//                                 create sibling subtrees (flat, see below) and
//                                 insert them together before `before` (0: append)
//   ["m", parent, before, id]     move node
//   ["r", id]                     remove node (and its subtree)
//   ["a", id, name, value]        set attribute
//   ["d", id, name]               remove attribute
//   ["t", id, text]               set text of a text node
//   ["p", id, name, value]        set property (string or bool) when the live one differs
//   ["l", id, listeners]          replace listener declarations
//   ["s", js]                     run script, fire and forget
//   ["e", eval_id, js]            run script as the body of an async function, answer
//   ["q", query_id, id]           answer the element's bounding rectangle
//   ["g", query_id, id]           answer the element's scroll position and heights
//                                 (q and g are answered after the message's other ops)
//   ["f", id] / ["b", id]         focus / blur the element
//   ["v", id]                     scroll the element into view (block "nearest")
//   ["y", id, top]                set the element's scrollTop
// The created subtrees, flat: `code` is numbers, read in order, the
// subtrees one after another, each node followed by its children:
//   element:  h [id] attr_count (name value)... child_count child...
//             [prop_count (name prop_value)... listeners]
//   text, raw HTML: h [id]
//   h = string << 5 | flags: the string is the tag, the text or the HTML;
//       flags: 1 text, 2 raw HTML (neither: an element), 4 the id follows
//       (else it is one more than the previous node's, 0 before the first),
//       8 SVG, 16 props and listeners follow
//   a string (name, value, string): 0 the next one of `strings` not read
//       yet (each distinct string is listed once, in order of first use),
//       k > 0 the kth one of `strings`
//   prop_value: a string, or -1 false, -2 true
//   listeners: 0 none, k > 0 the kth declarations of `listeners` (the list
//       is there when one is used)
// listeners: {"<type>":{"pd":bool,"sp":bool,"co":true,"k":[{"key":k,"ctrl":b,"shift":b,
//            "alt":b,"meta":b}]}}
//            (modifiers present only when required; "k" only for key filters; "co": at
//            most one event per animation frame)
// Ids: 0 the mount point (#main), 1 document.head.
//
// page -> C++ (postMessage of a JSON string):
//   {"t":"ready"}    bridge loaded, and what the page carried applied (also after a reload)
//   {"t":"ev","type":"click","target":id,"path":[id,...],"x":n,"y":n,"button":n,
//    "key":s,"ctrl":b,"shift":b,"alt":b,"meta":b,"value":s,"checked":b,"tag":s,
//    "st":n,"sl":n,"sh":n,"ch":n (scroll),"dx":n,"dy":n (wheel),"text":s (paste, drop)}
//    type "windowkeydown": a keydown for the window-level listeners; target 0 when
//    the key did not come from one of our elements
//   {"t":"eval","id":n,"ok":true,"value":json} | {"t":"eval","id":n,"ok":false,"error":s}
//   {"t":"rect","id":n,"ok":true,"x":n,"y":n,"w":n,"h":n} |
//   {"t":"rect","id":n,"ok":false,"error":s}
//   {"t":"scroll","id":n,"ok":true,"st":n,"sh":n,"ch":n} | {"t":"scroll","id":n,"ok":false,...}
//
// Batches made before the first "ready" are held and sent then, in order, as
// one message. The page can also carry them from its start: take_initial()
// hands over what is held, for the shell to write into the page it serves,
// which applies it as its bridge starts, before its first paint; "ready" then
// sends only what came after. A later "ready" (the page reloaded) gets the
// whole tree afresh, and what was waiting for the old page fails.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dom_ops.h"
#include "ui/executor.h"
#include "ui/root.h"

namespace tessarin::ui {

class BridgeHost {
public:
    using Transport = std::function<void(std::string json)>;

    BridgeHost(Executor& executor, Transport transport, std::string start_path = "/");
    ~BridgeHost();
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    template <class C>
    void mount(typename C::props_type props = {}) {
        mount_node(component<C>(std::move(props)));
    }
    void mount_node(Node root);

    // A message the page posted. A malformed one is reported and ignored.
    void receive(std::string_view json);

    bool page_ready() const { return ready_; }

    // What is held for the page that is being served, as one message (empty
    // when nothing is), for the page to apply as it starts. It is handed out
    // once: a page served again before the first "ready" gets nothing, and
    // that "ready" gets the whole tree afresh, as after a reload.
    std::string take_initial();

    // The wire form of a batch (see above).
    static std::string encode(const Batch& batch);

private:
    void deliver(Batch batch);

    Transport transport_;
    bool ready_ = false;
    bool sent_first_ = false;
    enum class Initial { none, taken, lost } initial_ = Initial::none;
    // What the interface did before the page could hear it, in order; it
    // goes as one message, so the page applies it in one pass and paints once.
    Batch held_;
    std::unique_ptr<Root> root_;
};

}  // namespace tessarin::ui
