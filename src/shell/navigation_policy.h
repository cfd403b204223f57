#pragma once

#include <string_view>

namespace tessarin::shell {

// How the web view treats a navigation it is asked to make.
enum class NavigationVerdict {
    load,             // the view's one load of the interface's start address
    open_in_browser,  // hand the address to the user's default browser; the view stays
    download,         // save the data: address as a file; the view stays
    refuse,
};

enum class NavigationKind {
    main_frame,  // a link, a form, a script or <meta> refresh setting the location
    new_window,  // target="_blank" or window.open()
};

struct Navigation {
    NavigationKind kind = NavigationKind::main_frame;
    std::string_view uri;
    // A link click or form submission (also one a script made with click()),
    // or anything else the user's own input started.
    bool user_initiated = false;
    bool reload = false;  // the view's document loaded again (location.reload())
};

// `start_loaded` tells whether the start address has been loaded already:
// it is loaded once, and a later navigation to it (a reload) is refused.
//
// A main-frame navigation leaves the view only when it was user-initiated.
// Message bodies keep their markup, and a <meta> refresh in one must not
// open the browser or save a file just because the message was opened.
// New windows come only from links or from the interface's own scripts
// (message bodies run none), so they need no such check.
//
// Under WebDriver (`automation`), the session loads interface addresses
// itself: every address of the interface below `start_uri` (not its assets)
// loads in the main frame, also after the start, so that a test opens the
// page of any route by its address. A reload stays refused.
NavigationVerdict judge_navigation(const Navigation& navigation, std::string_view start_uri,
                                   bool start_loaded, bool automation = false);

}  // namespace tessarin::shell
