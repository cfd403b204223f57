/*
 * Draws one chip per file name, labelled with what text::attachment_file_name makes of it, with a
 * button that hands the chip's index to the on_remove callback; with no names it draws nothing.
 */
#include "components/compose/compose_attachments.h"

#include <fmt/format.h>

#include <utility>

#include "text/file_name.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node ComposeAttachments::render() const {
    const auto& names = props().filenames;
    if (names.empty()) return {};
    std::vector<Node> chips;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // The position k is both the chip's key and the number reported, so two files with the
        // same name stay distinct.
        chips.push_back(
            span({cls("inline-flex items-center gap-1 px-2 py-1 text-xs bg-white border "
                      "border-gray-200 rounded"),
                  data("part", "attachment")},
                 fmt::format("📎 {}", text::attachment_file_name(names[k])),
                 button({cls("ml-1 text-gray-400 hover:text-red-500"),
                         on_click([remove = props().on_remove, k] { remove(k); })},
                        "✕"))
                .keyed(std::to_string(k)));
    }
    return div({cls("px-4 py-2 border-b border-gray-100 bg-gray-50")},
               div({cls("flex flex-wrap gap-2")}, std::move(chips)));
}

}  // namespace tessarin::components
