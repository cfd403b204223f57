/*
 * Draws the outcome of one manual update check from its props, keeping no state of its own. The
 * release notes and the install button start as default nodes and are filled in only under their
 * own condition, so the final layout can take both without asking again. A click goes back to the
 * owner through on_install.
 */
#include "components/settings/update_check_result_card.h"

#include <fmt/format.h>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node UpdateCheckResultCard::render() const {
    const auto& r = props().result;
    Node notes;
    // Depends on the text alone, so notes can also appear under an "Up to date" heading.
    if (!r.release_notes.empty()) {
        notes = el("details", {},
                   el("summary", {cls("text-xs text-gray-600 cursor-pointer")}, "Release notes"),
                   pre({cls("text-xs text-gray-700 whitespace-pre-wrap mt-2")}, r.release_notes));
    }
    Node install;
    if (r.has_update) {
        // Sets both the disabled state and the label; on_install itself is looked up in the props
        // at the click.
        const bool installing = props().installing;
        install = button({cls("px-3 py-1.5 text-sm bg-green-600 text-white rounded "
                              "hover:bg-green-700 transition-colors disabled:opacity-50"),
                          disabled(installing), on_click([this] { props().on_install(); })},
                         installing ? "Installing..." : "Download and install");
    }
    return div({cls("mt-2 p-3 bg-gray-50 border border-gray-200 rounded space-y-2")},
               div({cls(r.has_update ? "text-sm font-semibold text-green-700"
                                     : "text-sm font-semibold text-gray-700")},
                   r.has_update ? fmt::format("Update available: {}", r.latest_version)
                                : fmt::format("Up to date ({})", r.latest_version)),
               div({cls("text-xs text-gray-500")},
                   fmt::format("Current: {} · Latest: {} · Published: {}", r.current_version,
                               r.latest_version, r.published_at)),
               std::move(notes), std::move(install));
}

}  // namespace tessarin::components
