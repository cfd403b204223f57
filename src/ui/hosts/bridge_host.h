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
// The messages both ways, their codes and flags: docs/wire-format.md (the
// names in ui/hosts/wire.h).
//
// Batches made before the first "ready" are held and sent then, in order, as
// one message. The page can also carry them from its start: take_initial()
// hands over what is held, for the shell to write into the page it serves,
// which applies it as its bridge starts; "ready" then sends only what came
// after. Where it can, it also hands the tree that the held batches draw as
// markup, for the page to hold in its mount point: the browser then draws it
// as it parses the page, and the bridge adopts those nodes instead of
// building them. A later "ready" (the page reloaded) gets the whole tree
// afresh, and what was waiting for the old page fails.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "async/executor.h"
#include "ui/engine/dom_ops.h"
#include "ui/engine/root.h"

namespace tessarin::ui {

class BridgeHost {
public:
    using Transport = std::function<void(std::string json)>;

    BridgeHost(async::Executor& executor, Transport transport, std::string start_path = "/");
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
    struct InitialPage {
        // The mount point's content as HTML, or empty: then the message
        // builds the tree itself.
        std::string markup;
        std::string message;
    };
    InitialPage take_initial();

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
